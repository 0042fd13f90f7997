// The start of the DOS view, above every room it starts.
#pragma once

// Starts the DOS view: installs the signal and then the fault handlers
// before anything else, keeps argv, parses DISKLIST_DRIVES, checks the
// command line. Returns 0, or 1
// after writing one English line to the console (the caller then exits 1
// before anything else is read or written).
int RuntimeStart(int argc, char** argv);
