// What the run-time's own files share among themselves: handler set-up at
// start and the work Halt does at the very end. Not for other modules.
#pragma once

// The heap reserve, for the files that include this header for it still.
#include "platform/heap.h"

// Installs the SIGINT, SIGTERM, SIGHUP and SIGQUIT handlers (no SA_RESTART).
void InstallSignalHandlers();
// Installs the alternate signal stack, the fault handlers and the new handler.
void InstallFaultHandlers();
// Writes out the buffers of every text file open on standard output.
void FlushStandardOutputFiles();
// Takes back every append still in progress (a halt came in the middle),
// leaving each file as it was before.
void RollBackUnfinishedAppends();
