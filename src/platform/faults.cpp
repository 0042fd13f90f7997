// Processor faults and failed allocations as DOS run-time errors: divide
// error (vector 0, else 200), general fault 216, stack overflow 202, heap
// overflow 203. The handlers run the exit procedures on an alternate stack.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/runtime.h"
#include "platform/runtime_parts.h"
#include "platform/vectors.h"

extern "C" char __executable_start;
extern "C" char etext;

namespace {

// The exit procedures (log file, report) run on this stack after a fault,
// so it is far bigger than a signal handler alone would need.
alignas(64) char g_altStack[1 << 20];

uintptr_t g_stackTop = 0;      // highest address of the main stack
uintptr_t g_stackReach = 0;    // how far below g_stackTop it may grow

void ReadStackBounds() {
  // The [stack] line of /proc/self/maps; read without the heap.
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    static char buf[8192];
    size_t used = 0;
    for (;;) {
      ssize_t n = read(fd, buf + used, sizeof(buf) - 1 - used);
      if (n <= 0) break;
      used += size_t(n);
      buf[used] = 0;
      char* line = buf;
      char* nl;
      while ((nl = strchr(line, '\n')) != nullptr) {
        *nl = 0;
        if (strstr(line, "[stack]")) {
          char* dash = strchr(line, '-');
          if (dash) g_stackTop = uintptr_t(strtoull(dash + 1, nullptr, 16));
        }
        line = nl + 1;
      }
      used = size_t(buf + used - line);
      memmove(buf, line, used);
    }
    close(fd);
  }
  struct rlimit rl;
  uintptr_t reach = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) reach = uintptr_t(rl.rlim_cur);
  // The kernel keeps a guard gap below the lowest page the stack may take.
  g_stackReach = reach + (1u << 20);
}

bool IsStackOverflow(uintptr_t addr, uintptr_t sp) {
  if (g_stackTop && addr < g_stackTop && addr >= g_stackTop - g_stackReach) return true;
  // An unlimited stack has no fixed reach: a fault just below the stack
  // pointer is the stack running into the next mapping.
  return addr + (1u << 20) >= sp && addr <= sp + 4096;
}

void ContextRegisters(void* context, uintptr_t& pc, uintptr_t& sp) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  pc = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
  sp = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  pc = uintptr_t(uc->uc_mcontext.pc);
  sp = uintptr_t(uc->uc_mcontext.sp);
#else
  (void)uc;
  pc = 0;
  sp = 0;
#endif
}

void OnDivideError(int, siginfo_t*, void* context) {
  uintptr_t pc, sp;
  ContextRegisters(context, pc, sp);
  FaultOffset = CodeOffset(reinterpret_cast<const void*>(pc));
  IntHandler h = GetIntVec(0);
  if (h) h();
  // Returning would run the faulting division again, forever.
  RunError(200, FaultOffset);
}

void OnFault(int sig, siginfo_t* info, void* context) {
  uintptr_t pc, sp;
  ContextRegisters(context, pc, sp);
  uint32_t where = CodeOffset(reinterpret_cast<const void*>(pc));
  if (sig == SIGSEGV && IsStackOverflow(reinterpret_cast<uintptr_t>(info->si_addr), sp))
    RunError(202, where);
  RunError(216, where);
}

bool InExecutable(uintptr_t ip) {
  return ip >= reinterpret_cast<uintptr_t>(&__executable_start) && ip < reinterpret_cast<uintptr_t>(&etext);
}

struct CallerWalk {
  int Frame = 0;
  bool LeftExecutable = false;
  uintptr_t Found = 0;
  uintptr_t Third = 0;
};

_Unwind_Reason_Code WalkFrame(struct _Unwind_Context* ctx, void* arg) {
  CallerWalk& w = *static_cast<CallerWalk*>(arg);
  uintptr_t ip = uintptr_t(_Unwind_GetIP(ctx));
  if (w.Frame == 3) w.Third = ip;
  w.Frame++;
  if (!InExecutable(ip)) {
    w.LeftExecutable = true;
  } else if (w.LeftExecutable) {
    w.Found = ip;
    return _URC_END_OF_STACK;
  }
  return w.Frame > 32 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// The code that called operator new: the first frame of the executable
// after the library's own frames (this walk, the new handler, operator new).
[[gnu::noinline]] uint32_t NewCallerOffset() {
  CallerWalk w;
  _Unwind_Backtrace(WalkFrame, &w);
  uintptr_t ip = w.Found ? w.Found : w.Third;
  return ip ? CodeOffset(reinterpret_cast<const void*>(ip)) : 0;
}

[[gnu::noinline]] void OnNewFailure() {
  uint32_t where = NewCallerOffset();
  ReleaseHeapReserve();
  RunError(203, where);
}

void InstallFault(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction sa = {};
  sa.sa_sigaction = handler;
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER: a fault inside an exit procedure ends that procedure the
  // same way instead of killing the process outright.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallFaultHandlers() {
  ReadStackBounds();
  stack_t ss = {};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof(g_altStack);
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
  InstallFault(SIGFPE, OnDivideError);
  InstallFault(SIGSEGV, OnFault);
  InstallFault(SIGBUS, OnFault);
  HeapReserveStart();
  std::set_new_handler(OnNewFailure);
}
