#include "platform/runtime.h"

#include <cstdio>
#include <string>

#include "platform/cmdline.h"
#include "platform/console.h"
#include "platform/drive_map.h"
#include "platform/faults.h"
#include "platform/host.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/signals.h"

ExitProc ExitProcSlot = nullptr;
int16_t ExitCode = 0;
ErrorAddr ErrorAddress = {0, 0};

int RuntimeStart(int argc, char** argv) {
  // Before any other start-up work: from here a Ctrl-C or a termination is
  // noted and waits for a safe point, never ending the process outright.
  InstallSignalHandlers();
  // Then at once: even the drive map's path resolution may overflow a tiny
  // stack, and that must end as run-time error 202, not as a raw signal.
  InstallFaultHandlers();
  std::string error;
  if (CommandLineStart(argc, argv, error) != 0 ||
      DriveMapStart(HostEnvironment("DISKLIST_DRIVES"), error) != 0) {
    // The line may quote the host's own text (a DISKLIST_DRIVES entry),
    // which is UTF-8 already.
    error += "\r\n";
    ConsoleOutRaw(error.data(), error.size());
    ConsoleFlush();
    return 1;
  }
  return 0;
}

namespace {

[[noreturn]] void EndProgram() {
  // A list file in the middle of a save is taken back before anything else
  // can go wrong, and again at the end for an append an exit procedure began.
  RollBackUnfinishedAppends();
  // A procedure may halt again; that inner Halt carries on with this same
  // loop on whatever the slot holds by then, as the DOS exit chain expects.
  while (ExitProcSlot) {
    ExitProc p = ExitProcSlot;
    ExitProcSlot = nullptr;
    p();
  }
  if (ErrorAddress.Segment != 0 || ErrorAddress.Offset != 0) {
    // No exit procedure reported the error and cleared the address (it came
    // before the error reporter started, or inside it): the run-time does.
    char line[48];
    int n = snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.\r\n", int(ExitCode),
                     unsigned(ErrorAddress.Segment), unsigned(ErrorAddress.Offset));
    if (n > 0) ConsoleOutRaw(line, size_t(n));
  }
  ConsoleFlush();
  FlushStandardOutputFiles();
  RollBackUnfinishedAppends();
  HostExit(ExitCode & 0xFF);
}

}  // namespace

void Halt(int16_t code) {
  ExitCode = code;
  ErrorAddress = {0, 0};
  EndProgram();
}

void RunError(int16_t code, uint32_t address) {
  ExitCode = code;
  ErrorAddress = {uint16_t(address >> 16), uint16_t(address & 0xFFFF)};
  EndProgram();
}

uint32_t CodeOffset(const void* pc) {
  return uint32_t(reinterpret_cast<uintptr_t>(pc) - HostCodeBase());
}
