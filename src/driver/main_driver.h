// The main driver: banner, usage text, the choice of mode, the halt.
#pragma once

// Writes the MemAvail= line when /Debug is given.
void DebugMemoryReport();
// Runs the driver once and halts with the exit code the run earned (0 when all was done).
[[noreturn]] void RunMainDriver();
// The program: starts the DOS view and every module, then the driver. Returns only on a start failure.
int DisklistMain(int argc, char** argv);
