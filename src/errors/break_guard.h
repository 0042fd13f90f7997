// The Ctrl-Break guard: counts presses for long operations to poll, and
// stops the run at the ninth press without a poll (HaltForBreak).
#pragma once

#include <cstdint>

extern uint16_t BreakCount;
extern uint16_t BreakLimit;

// Takes vector 1Bh and the exit slot, keeping what they held.
void BreakGuardStart();
// Returns true when Ctrl-Break was pressed since the last poll; clears the count.
bool BreakPressed();
// The handler on vector 1Bh.
void BreakGuardHook();
// Acknowledges the keyboard and the interrupt controller, then halts with 0
// (the error report's stop during the exit procedures); never returns.
[[noreturn]] void AcknowledgeBreakAndHalt();
// The exit procedure: gives vector 1Bh and the exit slot back.
void BreakGuardExit();
