// What a run could not do: each such failure named on the console where it
// happens, and the exit code that tells it (the worst failure met wins).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_str.h"

enum RunOutcome : int16_t {
  OutcomeDone = 0,         // everything asked for was done
  OutcomeNothingDone = 1,  // the command line asked for nothing that could be done
  OutcomeLeftOut = 2,      // done, but something was left out or could not be read
  OutcomeNotWritten = 3,   // a list or result file was not written whole
};

// Returns the exit code the run has earned so far (0 when nothing failed).
int16_t OutcomeExitCode();
// Raises the exit code to outcome unless a worse one was met; cannot fail.
void RaiseOutcome(RunOutcome outcome);
// Writes line on a console line of its own (ending a progress line first)
// and raises the exit code to outcome; cannot fail.
void ReportFailure(std::string_view line, RunOutcome outcome);
// Writes line as ReportFailure does, then halts with the exit code earned
// (outcome at the least): the end of a run that a Ctrl-Break press stopped.
[[noreturn]] void StopRun(std::string_view line, RunOutcome outcome);
// Returns `error N "catalogue text"` for a DOS error or run-time code.
Str255 ErrorReason(int16_t code);
// Names a list or result file that was not written whole (status as
// SaveTextFile returns it) and raises the exit code to 3; cannot fail.
void ReportNotWritten(std::string_view name, int16_t status);
// Forgets every failure met (for tests); cannot fail.
void ResetOutcome();
