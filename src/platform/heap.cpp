#include "platform/heap.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/runtime.h"
#include "platform/runtime_parts.h"

namespace {

// The free-space figure is asked for once per loaded line, so it is kept
// and read afresh only after some time or some allocation.
constexpr int64_t kRefreshMs = 10;
constexpr int64_t kRefreshBytes = 4 << 20;

int64_t g_cachedAvail = 0;
int64_t g_cachedAt = -1;
int64_t g_allocatedSince = 0;

// malloc grows its heap by the request plus a 128 KiB pad (page-rounded),
// so under a limit the last pad's worth of room can never be taken.
constexpr int64_t kGrowthPad = 160 << 10;

// Freed when an allocation fails, so that the exit procedures (error log,
// report) still find the little memory they need.
constexpr size_t kReserveBytes = 1 << 20;
void* g_reserve = nullptr;

// Returns the number after "key" in a /proc file (in kB there), or -1.
int64_t ProcField(const char* path, const char* key) {
  // Static, so that the figure can be read when the heap is exhausted.
  static char buf[16384];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t used = 0;
  for (;;) {
    ssize_t n = read(fd, buf + used, sizeof(buf) - 1 - used);
    if (n <= 0) break;
    used += size_t(n);
    if (used == sizeof(buf) - 1) break;
  }
  close(fd);
  buf[used] = 0;
  size_t keyLen = strlen(key);
  for (char* line = buf; line && *line;) {
    if (strncmp(line, key, keyLen) == 0) return strtoll(line + keyLen, nullptr, 10);
    char* nl = strchr(line, '\n');
    line = nl ? nl + 1 : nullptr;
  }
  return -1;
}

int64_t RoomUnder(int resource, int64_t usedKb) {
  struct rlimit rl;
  if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || usedKb < 0) return INT64_MAX;
  int64_t room = int64_t(rl.rlim_cur) - usedKb * 1024 - kGrowthPad;
  return room > 0 ? room : 0;
}

int64_t MeasureAvail() {
  int64_t avail = INT64_MAX;
  int64_t system = ProcField("/proc/meminfo", "MemAvailable:");
  if (system >= 0) avail = system * 1024;
  int64_t as = RoomUnder(RLIMIT_AS, ProcField("/proc/self/status", "VmSize:"));
  if (as < avail) avail = as;
  int64_t data = RoomUnder(RLIMIT_DATA, ProcField("/proc/self/status", "VmData:"));
  if (data < avail) avail = data;
  // With no figure at all the heap is not known to be short: say 2 GiB.
  return avail == INT64_MAX ? int64_t(INT32_MAX) : avail;
}

}  // namespace

int64_t CoarseMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void HeapReserveStart() {
  if (!g_reserve) g_reserve = malloc(kReserveBytes);
}

void ReleaseHeapReserve() {
  free(g_reserve);
  g_reserve = nullptr;
}

void* GetMem(size_t n) {
  PollSignals();
  if (n == 0) return nullptr;
  void* p = malloc(n);
  if (!p) {
    ReleaseHeapReserve();
    RunError(203, CodeOffset(__builtin_return_address(0)));
  }
  // What the block really takes, header and rounding included: counting
  // only n would overstate the room by a few percent of every line loaded.
  g_allocatedSince += int64_t(malloc_usable_size(p) + sizeof(size_t));
  return p;
}

void FreeMem(void* p, size_t) { free(p); }

int64_t MemAvail() {
  int64_t now = CoarseMilliseconds();
  if (g_cachedAt < 0 || now - g_cachedAt >= kRefreshMs || g_allocatedSince >= kRefreshBytes) {
    g_cachedAvail = MeasureAvail();
    g_cachedAt = now;
    g_allocatedSince = 0;
  }
  int64_t avail = g_cachedAvail - g_allocatedSince;
  return avail > 0 ? avail : 0;
}

int64_t MaxAvail() { return MemAvail(); }
