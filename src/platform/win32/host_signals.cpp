// Faults, Ctrl-C and the console's end on Win32: a vectored exception
// handler for the processor's faults, a console control handler for the
// rest, and the caller of a failed allocation from the unwind tables.
#include <atomic>
#include <new>

#include "platform/win32/win32_common.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Stack kept back for the fault handler after a stack overflow: the exit
// procedures (error log, report) run on it.
constexpr ULONG kOverflowReserve = 256 << 10;
constexpr USHORT kFramesLooked = 32;

HostEventHandlers g_faults = {};
HostEventHandlers g_events = {};

LONG CALLBACK OnException(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  uintptr_t pc = reinterpret_cast<uintptr_t>(r->ExceptionAddress);
  HostFault fault;
  switch (r->ExceptionCode) {
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:  // INT_MIN / -1: the same divide error to the processor
      fault = HostFault::DivideError;
      break;
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:  // a mapped file that cannot be read, as SIGBUS
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      fault = HostFault::AccessViolation;
      break;
    case EXCEPTION_STACK_OVERFLOW: fault = HostFault::StackOverflow; break;
    default: return EXCEPTION_CONTINUE_SEARCH;  // not a fault of ours (a C++ exception, a debugger's break)
  }
  if (!g_faults.TakeFault) return EXCEPTION_CONTINUE_SEARCH;
  g_faults.TakeFault(fault, pc);  // does not return
  return EXCEPTION_CONTINUE_SEARCH;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (g_events.TakeInterrupt) g_events.TakeInterrupt();
      SetEvent(InterruptWake());
      CancelInputWait();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_events.TakeTermination) g_events.TakeTermination();
      SetEvent(InterruptWake());
      CancelInputWait();
      // Windows ends the process once this returns: it waits instead, so that
      // the program halts at its next safe point (within the few seconds
      // Windows gives before it ends the process itself).
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

// The function of the executable that holds pc: its start and end, or false.
bool FunctionOf(uintptr_t pc, uintptr_t& begin, uintptr_t& end) {
  DWORD64 base = 0;
  PRUNTIME_FUNCTION f = RtlLookupFunctionEntry(DWORD64(pc), &base, nullptr);
  if (!f) return false;
  begin = uintptr_t(base + f->BeginAddress);
  end = uintptr_t(base + f->EndAddress);
  return true;
}

// Whether pc lies in one of the global operator new functions.
bool InOperatorNew(uintptr_t pc) {
  using Plain = void* (*)(size_t);
  using NoThrow = void* (*)(size_t, const std::nothrow_t&);
  const uintptr_t news[] = {
      reinterpret_cast<uintptr_t>(static_cast<Plain>(&::operator new)),
      reinterpret_cast<uintptr_t>(static_cast<Plain>(&::operator new[])),
      reinterpret_cast<uintptr_t>(static_cast<NoThrow>(&::operator new)),
      reinterpret_cast<uintptr_t>(static_cast<NoThrow>(&::operator new[])),
  };
  uintptr_t begin, end;
  if (!FunctionOf(pc, begin, end)) return false;
  for (uintptr_t n : news)
    if (n >= begin && n < end) return true;
  return false;
}

}  // namespace

void HostInstallFaultHandlers(const HostEventHandlers& handlers) {
  g_faults = handlers;
  // No dialog box for a drive without its medium, nor for a crash: the
  // program names every failure itself.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  ULONG reserve = kOverflowReserve;
  SetThreadStackGuarantee(&reserve);
  AddVectoredExceptionHandler(1, OnException);
}

void HostInstallSignalHandlers(const HostEventHandlers& handlers) {
  g_events = handlers;
  InterruptWake();  // made now, not first inside a handler
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // Closed pipes and full disks already come back as failed writes on Windows.
}

[[gnu::noinline]] uintptr_t HostAllocationCaller() {
  void* frames[kFramesLooked];
  USHORT n = RtlCaptureStackBackTrace(0, kFramesLooked, frames, nullptr);
  // The frame after the last one inside operator new is the code that asked;
  // without one, the fourth frame (this one, the new handler, operator new, the asker).
  int afterNew = -1;
  for (USHORT i = 0; i < n; i++)
    if (InOperatorNew(reinterpret_cast<uintptr_t>(frames[i]))) afterNew = i + 1;
  int pick = afterNew >= 0 ? afterNew : 3;
  if (pick >= int(n)) return 0;
  return reinterpret_cast<uintptr_t>(frames[pick]);
}
