// Processor faults and failed allocations as DOS run-time errors: divide
// error (vector 0, else 200), general fault 216, stack overflow 202, heap
// overflow 203. The host tells which fault it was; the exit procedures then
// run on the host's alternate stack.
#include "platform/runtime/faults.h"
#include "platform/compiler.h"

#include <new>

#include "platform/runtime/dos_codes.h"
#include "platform/runtime/heap.h"
#include "platform/host.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/vectors.h"

namespace {

void TakeFault(HostFault fault, uintptr_t pc) {
  uint32_t where = CodeOffset(reinterpret_cast<const void*>(pc));
  if (fault == HostFault::DivideError) {
    FaultOffset = where;
    IntHandler h = GetIntVec(0);
    if (h) h();
    // Returning would run the faulting division again, forever.
    RunError(RunDivideByZero, FaultOffset);
  }
  RunError(fault == HostFault::StackOverflow ? RunStackOverflow : RunAccessViolation, where);
}

// Calls the host straight, so that its walk finds operator new's caller
// at the frame it expects.
DISKLIST_NOINLINE void OnNewFailure() {
  // A worker reading ahead gives its job up; the walker then reads that
  // folder itself and meets the shortage where it can say so.
  if (FailedAllocationThrows()) throw std::bad_alloc();
  uintptr_t caller = HostAllocationCaller();
  OutOfMemoryHalt(caller ? CodeOffset(reinterpret_cast<const void*>(caller)) : 0);
}

}  // namespace

void InstallFaultHandlers() {
  HostEventHandlers handlers{};
  handlers.TakeFault = TakeFault;
  HostInstallFaultHandlers(handlers);
  HeapReserveStart();
  std::set_new_handler(OnNewFailure);
}
