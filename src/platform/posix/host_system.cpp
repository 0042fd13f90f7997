// The Linux host's clock, console, keyboard, memory figures, sleep, code
// base, process end, environment and executable path.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/host.h"

// Set by the linker at the first byte of the executable's image.
extern "C" char __executable_start;

namespace {

// malloc grows its heap by the request plus a 128 KiB pad (page-rounded),
// so under a limit the last pad's worth of room can never be taken.
constexpr int64_t kGrowthPad = 160 << 10;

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

}  // namespace

// ---- Clock ------------------------------------------------------------------

bool HostLocalTime(int64_t sec, HostDateTime& local) {
  static bool zoneRead = false;
  // localtime_r need not read TZ itself.
  if (!zoneRead) {
    tzset();
    zoneRead = true;
  }
  time_t t = time_t(sec);
  struct tm tm = {};
  if (!localtime_r(&t, &tm)) return false;
  local.Year = uint16_t(tm.tm_year + 1900);
  local.Month = uint16_t(tm.tm_mon + 1);
  local.Day = uint16_t(tm.tm_mday);
  local.Hour = uint16_t(tm.tm_hour);
  local.Minute = uint16_t(tm.tm_min);
  // A leap second shows as 59, as DOS has no 60.
  local.Second = uint16_t(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  return true;
}

int64_t HostSecondsNow() { return int64_t(time(nullptr)); }

int64_t HostCoarseMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

HostStatus HostSleep(int64_t ms, int64_t& left) {
  struct timespec want = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  struct timespec rest = {};
  left = 0;
  if (nanosleep(&want, &rest) == 0) return HostStatus::Ok;
  if (errno != EINTR) return HostStatus::Failed;
  // Rounded up: a sleep broken by signals never ends early.
  left = int64_t(rest.tv_sec) * 1000 + (rest.tv_nsec + 999999) / 1000000;
  return HostStatus::Interrupted;
}

// ---- Console and keyboard ---------------------------------------------------

HostStatus HostConsoleWrite(const char* bytes, size_t size, size_t& put) {
  put = 0;
  ssize_t n = write(2, bytes, size);
  if (n >= 0) {
    put = size_t(n);
    return HostStatus::Ok;
  }
  return errno == EINTR ? HostStatus::Interrupted : HostStatus::WriteFailed;
}

bool HostConsoleIsTerminal() { return isatty(2) == 1; }

HostStatus HostReadInputByte(char& byte, bool& got) {
  got = false;
  ssize_t n = read(0, &byte, 1);
  if (n > 0) {
    got = true;
    return HostStatus::Ok;
  }
  if (n == 0) return HostStatus::Ok;
  return errno == EINTR ? HostStatus::Interrupted : HostStatus::ReadFailed;
}

// ---- Memory -----------------------------------------------------------------

int64_t HostMemoryRoom() {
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

size_t HostBlockFootprint(void* block, size_t) {
  // glibc keeps one size word before every block.
  return malloc_usable_size(block) + sizeof(size_t);
}

// ---- Threads ----------------------------------------------------------------

int HostProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

int64_t HostHandleLimit() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  return int64_t(rl.rlim_cur);
}

void HostReserveHandles(int64_t count) {
  // A table grown while threads share it waits for every thread to pass a
  // quiet point, milliseconds each time; grown now it never needs to.
  if (count <= 0 || count > HostHandleLimit() || count > INT_MAX) return;
  int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, int(count - 1));
  if (high >= 0) close(high);
  close(fd);
}

namespace {

// Enough for a worker's frames; little address space for many of them.
constexpr size_t kThreadStack = 256 * 1024;

struct ThreadStart {
  void (*Run)(void*);
  void* Arg;
};

void* RunThread(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  start.Run(start.Arg);
  return nullptr;
}

}  // namespace

namespace {

// Under an address-space limit (ulimit -v), each heap arena a new thread
// gets reserves 64 MiB of addresses at once: two of them can take what the
// walker's own heap needs, and the run would end in run-time error 203
// while the read-ahead holds little. Such a process keeps to fewer arenas,
// one per 256 MiB of its limit; without a limit nothing changes.
void FitArenasToAddressLimit() {
  static bool fitted = false;
  if (fitted) return;
  fitted = true;
  struct rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
  constexpr rlim_t kAddressesPerArena = rlim_t(256) << 20;
  rlim_t arenas = rl.rlim_cur / kAddressesPerArena;
  mallopt(M_ARENA_MAX, int(arenas < 1 ? 1 : arenas > 64 ? 64 : arenas));
}

}  // namespace

HostStatus HostStartThread(void (*run)(void*), void* arg, HostThread& thread) {
  FitArenasToAddressLimit();
  auto* start = new (std::nothrow) ThreadStart{run, arg};
  if (!start) return HostStatus::NoMemory;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kThreadStack);
  pthread_t t;
  int err = pthread_create(&t, &attr, RunThread, start);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete start;
    return err == EAGAIN || err == ENOMEM ? HostStatus::NoMemory : HostStatus::Failed;
  }
  thread = HostThread(t);
  return HostStatus::Ok;
}

void HostJoinThread(HostThread thread) { pthread_join(pthread_t(thread), nullptr); }

void HostBlockThreadSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

// ---- The process ------------------------------------------------------------

uintptr_t HostCodeBase() { return reinterpret_cast<uintptr_t>(&__executable_start); }

void HostExit(int code) { _exit(code); }

// ---- Paths ------------------------------------------------------------------

const char* HostEnvironment(const char* name) { return getenv(name); }

std::string HostExecutablePath() {
  char buf[PATH_MAX];
  return realpath("/proc/self/exe", buf) ? std::string(buf) : std::string();
}
