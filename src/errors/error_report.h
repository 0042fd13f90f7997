// The exit report, the error log beside the program, and the fault and
// Ctrl-Break hooks of the error module.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/runtime/runtime.h"

// Ctrl-Break presses counted by ErrorBreakHook; nothing resets it.
extern uint16_t ErrorBreakCount;
// The count at which ErrorBreakHook halts with code 0 (9).
extern uint16_t ErrorBreakLimit;
// When true, ErrorDone clears ErrorAddress so the run-time adds no message.
extern bool ClearErrorAddress;
// When true, ErrorDone writes its report on the console.
extern bool ShowExitReport;
// When true, ErrorDone logs a run-time error to the .err file.
extern bool LogErrors;
// A second error code a module may set before it fails; reported when not 0.
extern int16_t ExtendedError;

// Keeps and hooks vectors 0, 4 and 1Bh and inserts ErrorDone at position 1 of the exit chain.
void ErrorStart();
// The last exit procedure: the report, the log, the 234 mapping, the vectors back.
void ErrorDone();
// Appends one entry to the .err file beside the program; fails silently.
void WriteErrorLog(int16_t code, std::string_view message, std::string_view where, ErrorAddr address);
// Sounds the speaker at hz for ms milliseconds.
void Beep(uint16_t hz, uint16_t ms);
// Vector 0: ends the program with run-time error 200 at the faulting address.
void DivideHook();
// Vector 4: does nothing.
void OverflowHook();
// Vector 1Bh during the exit procedures: counts with a beep, halts at the limit.
void ErrorBreakHook();
