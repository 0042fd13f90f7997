#include "errors/outcome.h"

#include "errors/messages.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "text/console_write.h"
#include "text/strings.h"

namespace {

int16_t g_outcome = OutcomeDone;
Str255 g_stopNote;
bool g_haltingForBreak = false;

}  // namespace

int16_t OutcomeExitCode() { return g_outcome; }

void RaiseOutcome(RunOutcome outcome) {
  // Larger values are worse, so after 3 a later 2 changes nothing.
  if (outcome > g_outcome) g_outcome = outcome;
}

void ReportFailure(std::string_view line, RunOutcome outcome) {
  ConsoleEndLine();
  ConsoleWriteLn(line);
  RaiseOutcome(outcome);
}

Str255 ErrorReason(int16_t code) {
  return "error " + NumToStr(code, 1) + " \"" + ErrorText(code) + "\"";
}

// Call it only after a failure: status 0 would also print and raise the code.
void ReportNotWritten(std::string_view name, int16_t status) {
  // Load and save return I/O errors negated, their own statuses as they are.
  int16_t code = status < 0 ? int16_t(-status) : status;
  ReportFailure("Not written: " + Str255(name) + ": " + ErrorReason(code), OutcomeNotWritten);
}

void SetStopNote(std::string_view line) { g_stopNote = Str255(line); }

const Str255& StopNote() { return g_stopNote; }

void HaltForBreak() {
  // The note's own console write is a safe point where further presses
  // come in: the first stop is the one that ends the run.
  if (!g_haltingForBreak) {
    g_haltingForBreak = true;
    // A cut run must not look like a whole one to a script or cron.
    if (!g_stopNote.Empty()) ReportFailure(g_stopNote.View(), OutcomeLeftOut);
  }
  Halt(g_outcome);
}

void ResetOutcome() {
  g_outcome = OutcomeDone;
  g_stopNote = Str255();
  g_haltingForBreak = false;
}
