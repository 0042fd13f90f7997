// Ctrl-Break presses and the operating system's Ctrl-C, taken by signal
// handlers that only note them, and delivered at the layer's safe points.
#include <signal.h>

#include <atomic>

#include "platform/runtime.h"
#include "platform/runtime_parts.h"
#include "platform/vectors.h"

namespace {

// Low bits: presses not yet delivered; the top bit: a termination request.
// One word, so that the safe point costs a single load when nothing waits.
constexpr uint32_t kTerminate = 0x80000000u;
constexpr uint32_t kPresses = 0x7FFFFFFFu;
std::atomic<uint32_t> g_pending{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "signal handlers need a lock-free word");

void OnInterrupt(int) {
  // Saturate rather than spill into the termination bit.
  uint32_t w = g_pending.load(std::memory_order_relaxed);
  if ((w & kPresses) != kPresses) g_pending.fetch_add(1, std::memory_order_relaxed);
}

void OnTerminate(int) { g_pending.fetch_or(kTerminate, std::memory_order_relaxed); }

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocked console write or keyboard read returns EINTR
  // and becomes a safe point itself.
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

[[gnu::noinline]] void DeliverPending() {
  if (g_pending.load(std::memory_order_relaxed) & kTerminate) {
    g_pending.fetch_and(~kTerminate, std::memory_order_relaxed);
    Halt(255);
  }
  // Each press is taken off before its handler runs, so a handler that
  // reaches a safe point itself does not see the same press again.
  while (g_pending.load(std::memory_order_relaxed) & kPresses) {
    g_pending.fetch_sub(1, std::memory_order_relaxed);
    IntHandler h = GetIntVec(0x1B);
    if (h) h();
  }
}

}  // namespace

void InstallSignalHandlers() {
  Install(SIGINT, OnInterrupt);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
  Install(SIGQUIT, OnTerminate);
  // A closed pipe is a failed write (DOS code 101), not a silent death.
  signal(SIGPIPE, SIG_IGN);
  // Likewise a file grown past the file-size limit: error 101, not a death.
  signal(SIGXFSZ, SIG_IGN);
}

void PollSignals() {
  if (__builtin_expect(g_pending.load(std::memory_order_relaxed) == 0, 1)) return;
  DeliverPending();
}
