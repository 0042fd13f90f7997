/*
 * Settles how many threads a job gets and runs its parts on them. ThreadsFor starts from the
 * setting or the processor count, then caps it by the handle limit. RunParts keeps the thread
 * arguments on its own stack, so it must join every started thread before returning.
 */
#include "platform/runtime/parallel.h"

#include <cstdlib>
#include <vector>

#include "platform/host.h"

namespace {

// Threads by default: one per processor, up to this many.
constexpr int kDefaultThreadsMost = 16;
constexpr int kSettingMost = kMostParts;
// Handles the walker keeps for itself (its open folders, the list files,
// standard streams); each further thread may hold a few more.
constexpr int64_t kWalkerHandles = 32;
constexpr int64_t kHandlesPerThread = 4;

struct Part {
  void (*Run)(void*, int);
  void* Context;
  int Index;
};

void RunPartThread(void* p) {
  HostBlockThreadSignals();
  const Part& part = *static_cast<const Part*>(p);
  part.Run(part.Context, part.Index);
}

}  // namespace

int ThreadsFor(const std::string& host) {
  int n = 0;
  if (const char* v = HostEnvironment("DISKLIST_THREADS")) {
    char* end = nullptr;
    long got = std::strtol(v, &end, 10);
    // A setting such as 8x or 65 leaves n at 0, which selects the default below.
    if (end != v && *end == 0 && got >= 1 && got <= kSettingMost) n = int(got);
  }
  if (n == 0) {
    n = std::min(HostProcessorCount(), kDefaultThreadsMost);
    if (HostRotational(host) == 1) n = 1;
  }
  int64_t limit = HostHandleLimit();
  int64_t room = limit > kWalkerHandles ? (limit - kWalkerHandles) / kHandlesPerThread : 0;
  // With a limit of 40, room is (40 - 32) / 4 = 2, so n becomes at most 3, the calling thread
  // included.
  if (n - 1 > room) n = int(room) + 1;
  return n;
}

void RunParts(int parts, void (*run)(void* context, int part), void* context) {
  Part each[kMostParts];
  HostThread threads[kMostParts];
  bool started[kMostParts] = {};
  int spread = parts < kMostParts ? parts : kMostParts;
  for (int i = 1; i < spread; i++) {
    each[i] = Part{run, context, i};
    started[i] = HostStartThread(RunPartThread, &each[i], threads[i]) == HostStatus::Ok;
  }
  run(context, 0);
  // The arrays hold kMostParts entries, so of 70 parts, 64 to 69 run here in turn.
  for (int i = spread; i < parts; i++) run(context, i);
  for (int i = 1; i < spread; i++) {
    if (started[i])
      HostJoinThread(threads[i]);
    else
      run(context, i);
  }
}
