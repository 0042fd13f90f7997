// The Linux host's signal and fault handlers: they tell the DOS layer what
// happened through HostEventHandlers and decide nothing else. Faults run on
// an alternate stack, so that a stack overflow can still be reported.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdlib>
#include <cstring>

#include "platform/host.h"

extern "C" char __executable_start;
extern "C" char etext;

namespace {

HostEventHandlers g_faultHandlers = {};
HostEventHandlers g_signalHandlers = {};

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

void OnFault(int sig, siginfo_t* info, void* context) {
  uintptr_t pc, sp;
  ContextRegisters(context, pc, sp);
  HostFault fault = HostFault::AccessViolation;
  if (sig == SIGFPE)
    fault = HostFault::DivideError;
  else if (sig == SIGSEGV && IsStackOverflow(reinterpret_cast<uintptr_t>(info->si_addr), sp))
    fault = HostFault::StackOverflow;
  g_faultHandlers.TakeFault(fault, pc);
  // Never reached: returning would run the faulting instruction again, forever.
  _exit(255);
}

void OnInterrupt(int) { g_signalHandlers.TakeInterrupt(); }

void OnTerminate(int) { g_signalHandlers.TakeTermination(); }

void InstallFault(int sig) {
  struct sigaction sa = {};
  sa.sa_sigaction = OnFault;
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER: a fault inside an exit procedure ends that procedure the
  // same way instead of killing the process outright.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigaction(sig, &sa, nullptr);
}

void InstallNote(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocked console write or keyboard read returns EINTR
  // and becomes a safe point itself.
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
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

}  // namespace

void HostInstallFaultHandlers(const HostEventHandlers& handlers) {
  g_faultHandlers = handlers;
  ReadStackBounds();
  stack_t ss = {};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof(g_altStack);
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
  InstallFault(SIGFPE);
  InstallFault(SIGSEGV);
  InstallFault(SIGBUS);
}

void HostInstallSignalHandlers(const HostEventHandlers& handlers) {
  // Held back while the handlers go in: one that comes meanwhile waits for
  // its handler instead of meeting the default action (the process's end).
  sigset_t notes, kept;
  sigemptyset(&notes);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&notes, sig);
  pthread_sigmask(SIG_BLOCK, &notes, &kept);
  g_signalHandlers = handlers;
  InstallNote(SIGINT, OnInterrupt);
  InstallNote(SIGTERM, OnTerminate);
  InstallNote(SIGHUP, OnTerminate);
  InstallNote(SIGQUIT, OnTerminate);
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  // A closed pipe is a failed write (DOS code 101), not a silent death.
  signal(SIGPIPE, SIG_IGN);
  // Likewise a file grown past the file-size limit: error 101, not a death.
  signal(SIGXFSZ, SIG_IGN);
}

// The code that called operator new: the first frame of the executable
// after the library's own frames (this walk, the new handler, operator
// new), or else the fourth frame. Called straight from the new handler.
[[gnu::noinline]] uintptr_t HostAllocationCaller() {
  CallerWalk w;
  _Unwind_Backtrace(WalkFrame, &w);
  return w.Found ? w.Found : w.Third;
}
