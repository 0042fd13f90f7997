// The exit chain: procedures registered for program end, run from the last
// registered to the first by the one procedure in the run-time's exit slot.
#pragma once

#include <cstdint>

#include "lists/item_list.h"
#include "platform/runtime/runtime.h"

extern ItemList* ExitChain;
extern ExitProc SavedExitProc;

// Creates the chain, keeps the exit slot and puts RunExitChain into it.
void ExitChainStart();
// Registers p as the last item (it runs first).
void AddExitProc(ExitProc p);
// Registers p as item number position (1 runs last).
void InsertExitProc(ExitProc p, uint16_t position);
// The runner the run-time calls at program end.
void RunExitChain();
