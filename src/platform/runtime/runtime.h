// The run-time's program end: the exit slot, Halt, run-time errors, and
// the start of the DOS view. Every end of the program comes through here.
#pragma once

#include <cstdint>

// PollSignals, which every service of the layer calls, comes with the run-time.
#include "platform/runtime/signals.h"

using ExitProc = void (*)();

// The one procedure the run-time calls at program end; emptied before each call.
extern ExitProc ExitProcSlot;
// The code the process ends with (its low 8 bits become the exit status).
extern int16_t ExitCode;

struct ErrorAddr {
  uint16_t Segment;
  uint16_t Offset;
};
// Where a run-time error happened, relative to the load base; 0:0 otherwise.
extern ErrorAddr ErrorAddress;

// What the program's end does with the DOS files, which stand in a room
// above this one: their module fills it in when it is linked.
struct FileEndSteps {
  // Takes back a list file in the middle of a save.
  void (*RollBackAppends)() = nullptr;
  // Passes on what standard output holds.
  void (*FlushOutput)() = nullptr;
};
extern FileEndSteps FileEnd;

// Sets ExitCode, clears ErrorAddress, runs the exit slot until it stays empty,
// reports an error still unreported, and ends with ExitCode's low 8 bits.
[[noreturn]] void Halt(int16_t code);
// Like Halt, with ErrorAddress set from address (code offset from the load base).
[[noreturn]] void RunError(int16_t code, uint32_t address);
// Returns the code address pc as an offset from the executable's load base.
uint32_t CodeOffset(const void* pc);
