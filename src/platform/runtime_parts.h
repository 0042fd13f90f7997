// What the file layer does for the run-time's end (defined in files.cpp).
// Not for other modules.
#pragma once

// The heap reserve and the signal set-up, for the files that include this
// header for them still.
#include "platform/heap.h"
#include "platform/signals.h"

// Writes out the buffers of every text file open on standard output.
void FlushStandardOutputFiles();
// Takes back every append still in progress (a halt came in the middle),
// leaving each file as it was before.
void RollBackUnfinishedAppends();
