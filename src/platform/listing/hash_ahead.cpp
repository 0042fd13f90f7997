#include "platform/listing/hash_ahead.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host.h"
#include "platform/listing/read_ahead.h"

namespace {

enum SlotState : uint8_t { SlotPending, SlotTaken, SlotDone };

struct HashSlot {
  std::string Host;
  int64_t Size = 0;
  uint32_t Time = 0;
  std::atomic<uint8_t> State{SlotPending};
  HashOutcome Out;
};

// The files queued, in a ring: Oldest is the next the walker takes, Next
// the next a thread starts on, End where the next file goes (all counts
// since the start, the slot their remainder). Threads claim files by
// moving Next on, without a lock: a lock per file of 4 KiB costs more
// than its hash at 16 threads. Only the walker moves End and Oldest.
struct HashState {
  HashSlot Slots[HashesInFlight];
  uint64_t Oldest = 0;
  std::atomic<uint64_t> Next{0}, End{0};
  std::mutex Mu;                 // for the walker's wait only
  std::condition_variable Done;
  std::atomic<bool> WalkerWaits{false};
  std::unique_ptr<uint8_t[]> WalkerBuffer;
};

// Made by the walker's first call, never destroyed (a process may end
// with workers waiting); workers see it only once made, and make nothing.
std::atomic<HashState*> g_state{nullptr};

HashState& S() {
  HashState* s = g_state.load(std::memory_order_acquire);
  if (!s) {
    s = new HashState;
    g_state.store(s, std::memory_order_release);
  }
  return *s;
}

HashSlot& SlotAt(HashState& s, uint64_t n) { return s.Slots[n % HashesInFlight]; }

void Hash(HashSlot& slot, uint8_t* buffer) {
  uint8_t digest[HostSha256Bytes];
  slot.Out = HashOutcome();
  slot.Out.Result = HashListedFile(slot.Host, slot.Size, slot.Time, buffer, HashBufferBytes, digest, slot.Out.DosError);
  if (slot.Out.Result == HashResult::Hashed) HexOfDigest(digest, slot.Out.Hex);
}

// Claims file n when no thread has; false when another has or it is not queued.
bool Claim(HashState& s, uint64_t& n) {
  n = s.Next.load();
  while (n < s.End.load()) {
    if (s.Next.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

void Finish(HashState& s, HashSlot& slot) {
  slot.State.store(SlotDone);
  if (s.WalkerWaits.load()) {
    std::lock_guard<std::mutex> lock(s.Mu);
    s.Done.notify_all();
  }
}

uint8_t* WalkerBuffer(HashState& s) {
  if (!s.WalkerBuffer) s.WalkerBuffer.reset(new uint8_t[HashBufferBytes]);
  return s.WalkerBuffer.get();
}

}  // namespace

void BeginHashing() { EndHashing(); }

void QueueHash(std::string host, int64_t size, uint32_t time) {
  HashState& s = S();
  uint64_t end = s.End.load();
  HashSlot& slot = SlotAt(s, end);
  slot.Host = std::move(host);
  slot.Size = size;
  slot.Time = time;
  slot.State.store(SlotPending);
  s.End.store(end + 1);
  WakeReadAhead();
}

bool HashWaitingToStart() {
  HashState* s = g_state.load(std::memory_order_acquire);
  return s && s->Next.load() < s->End.load();
}

bool HashNextQueued(uint8_t* buffer) {
  HashState* s = g_state.load(std::memory_order_acquire);
  uint64_t n = 0;
  if (!s || !Claim(*s, n)) return false;
  HashSlot& slot = SlotAt(*s, n);
  slot.State.store(SlotTaken);
  Hash(slot, buffer);
  Finish(*s, slot);
  return true;
}

void HashAllQueued() {
  HashState* s = g_state.load(std::memory_order_acquire);
  if (!s) return;
  while (HashNextQueued(WalkerBuffer(*s))) {
  }
}

void TakeOldestHash(HashOutcome& out) {
  HashState& s = S();
  HashSlot& slot = SlotAt(s, s.Oldest);
  uint64_t n = s.Oldest;
  // No thread has started on it: hashing it here is sooner.
  if (s.Next.compare_exchange_strong(n, n + 1)) {
    slot.State.store(SlotTaken);
    Hash(slot, WalkerBuffer(s));
    slot.State.store(SlotDone);
  } else if (slot.State.load() != SlotDone) {
    std::unique_lock<std::mutex> lock(s.Mu);
    s.WalkerWaits.store(true);
    s.Done.wait(lock, [&] { return slot.State.load() == SlotDone; });
    s.WalkerWaits.store(false);
  }
  out = slot.Out;
  s.Oldest++;
}

int HashesWaiting() {
  HashState& s = S();
  return int(s.End.load() - s.Oldest);
}

void EndHashing() {
  HashState& s = S();
  // A file a thread is hashing stays its until it is done.
  uint64_t started = s.Next.load();
  for (uint64_t n = s.Oldest; n < started; n++) {
    HashSlot& slot = SlotAt(s, n);
    if (slot.State.load() == SlotDone) continue;
    std::unique_lock<std::mutex> lock(s.Mu);
    s.WalkerWaits.store(true);
    s.Done.wait(lock, [&] { return slot.State.load() == SlotDone; });
    s.WalkerWaits.store(false);
  }
  s.Oldest = 0;
  s.Next.store(0);
  s.End.store(0);
}
