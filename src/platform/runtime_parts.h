// What the run-time's own files share among themselves: handler set-up at
// start and the work Halt does at the very end. Not for other modules.
#pragma once

#include <cstdint>
#include <string>

// Installs the SIGINT, SIGTERM, SIGHUP and SIGQUIT handlers (no SA_RESTART).
void InstallSignalHandlers();
// Installs the alternate signal stack, the fault handlers and the new handler.
void InstallFaultHandlers();
// Writes out the buffers of every text file open on standard output.
void FlushStandardOutputFiles();
// Takes back every append still in progress (a halt came in the middle),
// leaving each file as it was before.
void RollBackUnfinishedAppends();
// Writes bytes to the console buffer as they are, without conversion.
void ConsoleOutRaw(const char* bytes, size_t n);
// Keeps argv and splits its arguments into the parameters. Returns 0, or 1
// with error holding one English line when the command line is over 255 characters.
int CommandLineStart(int argc, char** argv, std::string& error);
// Sets aside the reserve that the exit procedures live on after error 203.
void HeapReserveStart();
// Gives the reserve back to the heap (before error 203 ends the program).
void ReleaseHeapReserve();
// Returns a monotonic clock in milliseconds that is cheap to read.
int64_t CoarseMilliseconds();
