#include "errors/outcome.h"

#include "errors/messages.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "text/console_write.h"
#include "text/strings.h"

namespace {

int16_t g_outcome = OutcomeDone;

}  // namespace

int16_t OutcomeExitCode() { return g_outcome; }

void RaiseOutcome(RunOutcome outcome) {
  if (outcome > g_outcome) g_outcome = outcome;
}

void ReportFailure(std::string_view line, RunOutcome outcome) {
  ConsoleEndLine();
  ConsoleWriteLn(line);
  RaiseOutcome(outcome);
}

void StopRun(std::string_view line, RunOutcome outcome) {
  ReportFailure(line, outcome);
  Halt(OutcomeExitCode());
}

Str255 ErrorReason(int16_t code) {
  return "error " + NumToStr(code, 1) + " \"" + ErrorText(code) + "\"";
}

void ReportNotWritten(std::string_view name, int16_t status) {
  // Load and save return I/O errors negated, their own statuses as they are.
  int16_t code = status < 0 ? int16_t(-status) : status;
  ReportFailure("Not written: " + Str255(name) + ": " + ErrorReason(code), OutcomeNotWritten);
}

void ResetOutcome() { g_outcome = OutcomeDone; }
