// The start of every module, in the one order the program relies on.
#pragma once

// Starts the open-file table, the exit chain, the text-file buffers, the
// console, the error reporter and the Ctrl-Break guard, in this order.
void StartModules();
