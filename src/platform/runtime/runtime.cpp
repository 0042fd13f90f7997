#include "platform/runtime/runtime.h"

#include <cstdio>
#include <string>

#include "platform/host.h"
#include "platform/runtime/console.h"

ExitProc ExitProcSlot = nullptr;
int16_t ExitCode = 0;
ErrorAddr ErrorAddress = {0, 0};
FileEndSteps FileEnd;

namespace {

void TakeBackAppends() {
  if (FileEnd.RollBackAppends) FileEnd.RollBackAppends();
}

[[noreturn]] void EndProgram() {
  // A list file in the middle of a save is taken back before anything else
  // can go wrong, and again at the end for an append an exit procedure began.
  TakeBackAppends();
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
  if (FileEnd.FlushOutput) FileEnd.FlushOutput();
  TakeBackAppends();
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
