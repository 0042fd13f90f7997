// Interrupt vectors 0 (divide error), 4 (overflow) and 1Bh (Ctrl-Break).
// SIGINT reaches vector 1Bh at the next safe point; SIGFPE reaches vector 0.
#pragma once

#include <cstdint>

using IntHandler = void (*)();

// Returns the handler on vector n (0, 4 or 0x1B; any other n gives nullptr).
IntHandler GetIntVec(uint8_t n);
// Puts h on vector n (0, 4 or 0x1B; other n are ignored).
void SetIntVec(uint8_t n, IntHandler h);
// The console's own Ctrl-Break handler, on vector 1Bh from ConsoleStart: halts with 255.
void ConsoleBreakHandler();
// The code offset (from the load base) of the instruction that raised the last SIGFPE.
extern uint32_t FaultOffset;
