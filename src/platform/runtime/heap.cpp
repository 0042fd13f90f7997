#include "platform/runtime/heap.h"

#include <cstdlib>

#include "platform/runtime/clock.h"
#include "platform/compiler.h"
#include "platform/runtime/dos_codes.h"
#include "platform/host.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/signals.h"

namespace {

// The free-space figure is asked for once per loaded line, so it is kept
// and read afresh only after some time or some allocation.
constexpr int64_t kRefreshMs = 10;
constexpr int64_t kRefreshBytes = 4 << 20;

int64_t g_cachedAvail = 0;
int64_t g_cachedAt = -1;
int64_t g_allocatedSince = 0;

// Freed when an allocation fails, so that the exit procedures (error log,
// report) still find the little memory they need.
constexpr size_t kReserveBytes = 1 << 20;
void* g_reserve = nullptr;

thread_local bool t_throwOnFailure = false;

}  // namespace

void ThrowOnFailedAllocation() { t_throwOnFailure = true; }

bool FailedAllocationThrows() { return t_throwOnFailure; }

void HeapReserveStart() {
  if (!g_reserve) g_reserve = malloc(kReserveBytes);
}

void ReleaseHeapReserve() {
  free(g_reserve);
  g_reserve = nullptr;
}

void OutOfMemoryHalt(uint32_t where) {
  ReleaseHeapReserve();
  RunError(RunOutOfMemory, where);
}

void* GetMem(size_t n) {
  PollSignals();
  if (n == 0) return nullptr;
  void* p = malloc(n);
  if (!p) OutOfMemoryHalt(CodeOffset(DISKLIST_RETURN_ADDRESS()));
  // What the block really takes, header and rounding included: counting
  // only n would overstate the room by a few percent of every line loaded.
  g_allocatedSince += int64_t(HostBlockFootprint(p, n));
  return p;
}

void FreeMem(void* p, size_t) { free(p); }

int64_t MemAvail() {
  int64_t now = CoarseMilliseconds();
  if (g_cachedAt < 0 || now - g_cachedAt >= kRefreshMs || g_allocatedSince >= kRefreshBytes) {
    g_cachedAvail = HostMemoryRoom();
    g_cachedAt = now;
    g_allocatedSince = 0;
  }
  int64_t avail = g_cachedAvail - g_allocatedSince;
  return avail > 0 ? avail : 0;
}

int64_t MaxAvail() { return MemAvail(); }
