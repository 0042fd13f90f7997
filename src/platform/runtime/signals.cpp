// Ctrl-Break presses and the operating system's Ctrl-C, noted by the host's
// signal handlers and delivered at the layer's safe points.
#include "platform/runtime/signals.h"
#include "platform/compiler.h"

#include <atomic>

#include "platform/host.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/vectors.h"

namespace {

// Low bits: presses not yet delivered; the top bit: a termination request.
// One word, so that the safe point costs a single load when nothing waits.
constexpr uint32_t kTerminate = 0x80000000u;
constexpr uint32_t kPresses = 0x7FFFFFFFu;
std::atomic<uint32_t> g_pending{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "signal handlers need a lock-free word");
// Presses handed to a handler: only the main thread's safe points touch it.
uint32_t g_delivered = 0;

// Runs inside a signal handler: notes the press only.
void NoteInterrupt() {
  // Saturate rather than spill into the termination bit.
  uint32_t w = g_pending.load(std::memory_order_relaxed);
  if ((w & kPresses) != kPresses) g_pending.fetch_add(1, std::memory_order_relaxed);
}

// Runs inside a signal handler: notes the request only.
void NoteTermination() { g_pending.fetch_or(kTerminate, std::memory_order_relaxed); }

DISKLIST_NOINLINE void DeliverPending() {
  if (g_pending.load(std::memory_order_relaxed) & kTerminate) {
    g_pending.fetch_and(~kTerminate, std::memory_order_relaxed);
    Halt(255);
  }
  // Each press is taken off before its handler runs, so a handler that
  // reaches a safe point itself does not see the same press again.
  while (g_pending.load(std::memory_order_relaxed) & kPresses) {
    g_pending.fetch_sub(1, std::memory_order_relaxed);
    IntHandler h = GetIntVec(0x1B);
    if (h) {
      g_delivered++;
      h();
    }
  }
}

}  // namespace

void InstallSignalHandlers() {
  HostEventHandlers handlers{};
  handlers.TakeInterrupt = NoteInterrupt;
  handlers.TakeTermination = NoteTermination;
  HostInstallSignalHandlers(handlers);
}

uint32_t PressesDelivered() { return g_delivered; }

void PollSignals() {
  if (DISKLIST_LIKELY(g_pending.load(std::memory_order_relaxed) == 0)) return;
  DeliverPending();
}
