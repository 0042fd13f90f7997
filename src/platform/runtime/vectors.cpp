#include "platform/runtime/vectors.h"

#include "platform/runtime/dos_codes.h"
#include "platform/runtime/runtime.h"

uint32_t FaultOffset = 0;

namespace {

// The run-time's own divide-error handler: DOS's run-time error 200.
void DefaultDivideHandler() { RunError(RunDivideByZero, FaultOffset); }
// An overflow trap changes nothing: execution goes on.
void DefaultOverflowHandler() {}

IntHandler g_vector0 = DefaultDivideHandler;
IntHandler g_vector4 = DefaultOverflowHandler;
IntHandler g_vector1B = nullptr;

}  // namespace

IntHandler GetIntVec(uint8_t n) {
  switch (n) {
    case 0x00: return g_vector0;
    case 0x04: return g_vector4;
    case 0x1B: return g_vector1B;
    default: return nullptr;
  }
}

void SetIntVec(uint8_t n, IntHandler h) {
  switch (n) {
    case 0x00: g_vector0 = h; break;
    case 0x04: g_vector4 = h; break;
    case 0x1B: g_vector1B = h; break;
    default: break;
  }
}

void ConsoleBreakHandler() { Halt(255); }
