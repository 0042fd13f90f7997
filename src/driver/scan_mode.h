// Scan mode: paths or all drives into the output file list, with totals.
#pragma once

// Runs scan mode.
void RunScanMode();
