#include "platform/hash_ahead.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host.h"
#include "platform/parallel.h"

namespace {

enum class SlotState : uint8_t { Pending, Taken, Done };

struct HashSlot {
  std::string Host;
  int64_t Size = 0;
  uint32_t Time = 0;
  SlotState State = SlotState::Pending;
  HashOutcome Out;
};

// The files queued, in a ring: Oldest is the next the walker takes, Next
// the next a thread starts on, End where the next file goes (all counts
// since the start, the slot their remainder).
struct HashState {
  std::mutex Mu;
  std::condition_variable Work;  // workers wait for a file
  std::condition_variable Done;  // the walker waits for the oldest
  HashSlot Slots[HashesInFlight];
  uint64_t Oldest = 0, Next = 0, End = 0;
  bool Stopping = false;
  std::vector<HostThread> Workers;
  std::vector<std::unique_ptr<uint8_t[]>> Buffers;  // one per worker, made before it starts
  std::unique_ptr<uint8_t[]> WalkerBuffer;
};

// Never destroyed: a process may end with workers waiting.
HashState& S() {
  static HashState* s = new HashState;
  return *s;
}

HashSlot& SlotAt(HashState& s, uint64_t n) { return s.Slots[n % HashesInFlight]; }

void Hash(HashSlot& slot, uint8_t* buffer) {
  uint8_t digest[HostSha256Bytes];
  slot.Out = HashOutcome();
  slot.Out.Result = HashListedFile(slot.Host, slot.Size, slot.Time, buffer, HashBufferBytes, digest, slot.Out.DosError);
  if (slot.Out.Result == HashResult::Hashed) HexOfDigest(digest, slot.Out.Hex);
}


void WorkerMain(void* arg) {
  HostBlockThreadSignals();
  uint8_t* buffer = static_cast<uint8_t*>(arg);
  HashState& s = S();
  std::unique_lock<std::mutex> lock(s.Mu);
  for (;;) {
    s.Work.wait(lock, [&] { return s.Stopping || s.Next < s.End; });
    if (s.Stopping) return;
    HashSlot& slot = SlotAt(s, s.Next++);
    slot.State = SlotState::Taken;
    // No thread changes a taken slot but the one that took it.
    lock.unlock();
    Hash(slot, buffer);
    lock.lock();
    slot.State = SlotState::Done;
    s.Done.notify_all();
  }
}

uint8_t* WalkerBuffer(HashState& s) {
  if (!s.WalkerBuffer) s.WalkerBuffer.reset(new uint8_t[HashBufferBytes]);
  return s.WalkerBuffer.get();
}

}  // namespace

void BeginHashing(const std::string& rootHost) {
  HashState& s = S();
  EndHashing();
  // A file system a test put in serves one thread only.
  if (&Files() != &NativeHostFiles()) return;
  int threads = ThreadsFor(rootHost);
  s.Stopping = false;
  for (int i = 1; i < threads; i++) {
    s.Buffers.emplace_back(new uint8_t[HashBufferBytes]);
    HostThread t = 0;
    if (HostStartThread(WorkerMain, s.Buffers.back().get(), t) != HostStatus::Ok) {
      s.Buffers.pop_back();
      break;
    }
    s.Workers.push_back(t);
  }
}

void QueueHash(std::string host, int64_t size, uint32_t time) {
  HashState& s = S();
  std::lock_guard<std::mutex> lock(s.Mu);
  HashSlot& slot = SlotAt(s, s.End++);
  slot.Host = std::move(host);
  slot.Size = size;
  slot.Time = time;
  slot.State = SlotState::Pending;
  if (!s.Workers.empty()) s.Work.notify_one();
}

void TakeOldestHash(HashOutcome& out) {
  HashState& s = S();
  std::unique_lock<std::mutex> lock(s.Mu);
  HashSlot& slot = SlotAt(s, s.Oldest);
  if (s.Next == s.Oldest) {
    // No thread has started on it: hashing it here is sooner.
    s.Next++;
    slot.State = SlotState::Taken;
    lock.unlock();
    Hash(slot, WalkerBuffer(s));
    lock.lock();
  } else {
    s.Done.wait(lock, [&] { return slot.State == SlotState::Done; });
  }
  out = slot.Out;
  slot.State = SlotState::Pending;
  s.Oldest++;
}

int HashesWaiting() {
  HashState& s = S();
  std::lock_guard<std::mutex> lock(s.Mu);
  return int(s.End - s.Oldest);
}

void EndHashing() {
  HashState& s = S();
  if (!s.Workers.empty()) {
    {
      std::lock_guard<std::mutex> lock(s.Mu);
      s.Stopping = true;
    }
    s.Work.notify_all();
    for (HostThread w : s.Workers) HostJoinThread(w);
    s.Workers.clear();
    s.Buffers.clear();
  }
  std::lock_guard<std::mutex> lock(s.Mu);
  s.Oldest = s.Next = s.End = 0;
  s.Stopping = false;
}
