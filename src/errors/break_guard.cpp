#include "errors/break_guard.h"

#include "errors/outcome.h"
#include "platform/runtime/runtime.h"
#include "platform/io/screen.h"
#include "platform/runtime/vectors.h"

uint16_t BreakCount = 0;
uint16_t BreakLimit = 9;

namespace {
IntHandler KeptBreakVector = nullptr;
ExitProc KeptExitProc = nullptr;
}  // namespace

void BreakGuardStart() {
  KeptBreakVector = GetIntVec(0x1B);
  SetIntVec(0x1B, BreakGuardHook);
  KeptExitProc = ExitProcSlot;
  ExitProcSlot = BreakGuardExit;
}

bool BreakPressed() {
  // Presses wait for a safe point; delivering them here means the poll
  // counts every press made so far.
  PollSignals();
  bool pressed = BreakCount != 0;
  BreakCount = 0;
  return pressed;
}

namespace {

// Leave the keyboard and the interrupt controller working, as a stop
// inside the keyboard interrupt must.
void AcknowledgeBreak() {
  uint8_t v = PortIn(0x61);
  PortOut(0x61, uint8_t(v | 0x80));
  PortOut(0x61, v);
  PortOut(0x20, 0x20);
}

}  // namespace

void AcknowledgeBreakAndHalt() {
  AcknowledgeBreak();
  Halt(0);
}

void BreakGuardHook() {
  BreakCount = uint16_t(BreakCount + 1);
  if (BreakCount < BreakLimit) return;
  // Presses nothing looked at (a save, a wait): the run ends here, and says
  // what it leaves undone as a stop at a poll does.
  AcknowledgeBreak();
  HaltForBreak();
}

void BreakGuardExit() {
  SetIntVec(0x1B, KeptBreakVector);
  ExitProcSlot = KeptExitProc;
}
