#include "platform/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/dir_listing.h"
#include "platform/drive_map.h"
#include "platform/host.h"
#include "platform/parallel.h"

using AheadKey = std::vector<uint32_t>;

// A listing's entries as workers look at them: in chunks, each looked at by
// one thread (a worker, or the walker when it needs one no worker started).
struct AheadEntries {
  AheadKey Position;   // its listing's; chunk c's job is Position + {0, c}
  Listing* L = nullptr;
  HostHandle Folder = NoHostHandle;  // open for the chunks, closed after the last
  uint32_t Count = 0;
  uint32_t Left = 0;   // chunks not done yet (under the lock)
  std::unique_ptr<std::atomic<uint8_t>[]> State;
};

namespace {

// Entries looked at by one thread in one go: a folder of more is shared out.
constexpr uint32_t kChunkEntries = 1024;
// Entries of listings read ahead and not yet taken: the bound on what the
// read-ahead holds beyond the walker, whatever the tree.
constexpr size_t kHeldEntries = 1 << 16;
// The longest DOS path of a folder the walker descends to, with "*.*" after it.
constexpr int kMaxPattern = 79;
constexpr int kAllNamesLen = 3;

enum : uint8_t { ChunkPending, ChunkTaken, ChunkDone };

enum class TaskState : uint8_t { Pending, Reading, Done, Failed, Dropped };

struct Task {
  AheadKey Position;
  std::string Host;
  uint64_t ParentDev = 0;  // a folder on another device may be a mount point not to enter
  int DosLen = 0;
  TaskState State = TaskState::Pending;
  Listing* L = nullptr;
};

struct ChunkJob {
  AheadEntries* A;
  uint32_t Chunk;
};

struct ReadAheadState {
  std::mutex Mu;
  std::condition_variable Work;  // workers wait for a job
  std::condition_variable Done;  // the walker waits for a folder or a chunk
  std::map<AheadKey, Task*> Tasks;         // every folder queued, read or being read, by position
  std::map<AheadKey, Task*> Pending;       // those not started
  std::map<AheadKey, ChunkJob> Chunks;     // chunks not started
  std::unordered_map<std::string, Task*> ByHost;
  std::vector<AheadEntries*> Shared;       // every listing with chunks, for the end
  size_t Held = 0;                         // entries of listings read and not taken
  bool Full = false;                       // workers wait for the walker to take some
  bool Stopping = false;
  bool OutOfMemory = false;                // a worker's allocation failed: read no more ahead
  std::vector<HostThread> Workers;
};

// Never destroyed: a process may end with workers waiting.
ReadAheadState& S() {
  static ReadAheadState* s = new ReadAheadState;
  return *s;
}

thread_local bool t_worker = false;

AheadKey Child(const AheadKey& of, uint32_t a) {
  AheadKey k = of;
  k.push_back(a);
  return k;
}

AheadKey ChunkKey(const AheadKey& of, uint32_t chunk) {
  AheadKey k = Child(of, 0);
  k.push_back(chunk);
  return k;
}

bool IsPrefix(const AheadKey& prefix, const AheadKey& k) {
  return prefix.size() <= k.size() && std::equal(prefix.begin(), prefix.end(), k.begin());
}

// Queues l's subfolders the walker will come to (under the lock, before
// any chunk of l is shared out: the entries' kinds are not written then).
void QueueFolders(ReadAheadState& s, const Listing& l, const AheadKey& at, int dosLen) {
  for (size_t i = 0; i < l.Entries.size(); i++) {
    const ListedEntry& e = l.Entries[i];
    if (e.Kind != HostKind::Folder || e.Gone || e.Dos[0] == '.') continue;
    // A folder whose path and "*.*" would not fit is left out by the walker.
    int len = int(DosNameOf(e).size());
    if (dosLen + len + 1 + kAllNamesLen > kMaxPattern) continue;
    std::string host = JoinHost(l.Host, HostNameOf(l, e));
    if (s.ByHost.count(host)) continue;
    Task* t = new Task;
    t->Position = Child(at, uint32_t(i + 1));
    t->Host = std::move(host);
    t->ParentDev = l.Dev;
    t->DosLen = dosLen + len + 1;
    s.Tasks[t->Position] = t;
    s.Pending[t->Position] = t;
    s.ByHost[t->Host] = t;
    s.Work.notify_one();
  }
}

// Shares l's entries out in chunks (under the lock); folder is l's, open,
// and is closed after the last chunk.
void ShareEntries(ReadAheadState& s, Listing& l, const AheadKey& at, HostHandle folder) {
  auto* a = new AheadEntries;
  a->Position = at;
  a->L = &l;
  a->Folder = folder;
  a->Count = uint32_t((l.Entries.size() + kChunkEntries - 1) / kChunkEntries);
  a->Left = a->Count;
  a->State.reset(new std::atomic<uint8_t>[a->Count]);
  for (uint32_t c = 0; c < a->Count; c++) a->State[c].store(ChunkPending, std::memory_order_relaxed);
  s.Shared.push_back(a);
  l.Ahead = a;
  // A chunk left out of the queue (no memory for it) is the walker's to look at.
  for (uint32_t c = 0; c < a->Count; c++) {
    s.Chunks[ChunkKey(at, c)] = ChunkJob{a, c};
    s.Work.notify_one();
  }
}

void LookAtChunk(AheadEntries& a, uint32_t c) {
  Listing& l = *a.L;
  size_t from = size_t(c) * kChunkEntries;
  size_t to = std::min(l.Entries.size(), from + kChunkEntries);
  for (size_t i = from; i < to; i++) {
    if (i + HostNamesAhead < to) PrefetchHostName(l, l.Entries[i + HostNamesAhead]);
    StatEntryAhead(l, l.Entries[i], a.Folder);
  }
}

// Marks chunk c of a done (under the lock).
void ChunkFinished(ReadAheadState& s, AheadEntries& a, uint32_t c) {
  a.State[c].store(ChunkDone, std::memory_order_release);
  if (--a.Left == 0 && a.Folder != NoHostHandle) {
    Files().Close(a.Folder);
    a.Folder = NoHostHandle;
  }
  s.Done.notify_all();
}

// Withdraws a's chunks no thread started and waits for those started (under the lock).
void WithdrawLocked(ReadAheadState& s, AheadEntries& a, std::unique_lock<std::mutex>& lock) {
  for (uint32_t c = 0; c < a.Count; c++) {
    if (a.State[c].load(std::memory_order_relaxed) != ChunkPending) continue;
    s.Chunks.erase(ChunkKey(a.Position, c));
    ChunkFinished(s, a, c);  // its entries stay as read: the walker looks at them itself
  }
  s.Done.wait(lock, [&] { return a.Left == 0; });
  s.Shared.erase(std::remove(s.Shared.begin(), s.Shared.end(), &a), s.Shared.end());
}

void FreeListingLocked(ReadAheadState& s, Listing* l, std::unique_lock<std::mutex>& lock) {
  if (l->Ahead) {
    WithdrawLocked(s, *l->Ahead, lock);
    delete l->Ahead;
    l->Ahead = nullptr;
  }
  delete l;
}

// Forgets task t (under the lock): out of every index; a read done is freed,
// one under way is freed by its worker.
void DropTask(ReadAheadState& s, Task* t, std::unique_lock<std::mutex>& lock) {
  s.Tasks.erase(t->Position);
  s.Pending.erase(t->Position);
  auto h = s.ByHost.find(t->Host);
  if (h != s.ByHost.end() && h->second == t) s.ByHost.erase(h);
  if (t->State == TaskState::Reading) {
    t->State = TaskState::Dropped;
    return;
  }
  if (t->State == TaskState::Done) {
    s.Held -= t->L->Entries.size();
    FreeListingLocked(s, t->L, lock);
  }
  delete t;
}

// Drops every folder the walk has passed: those before position, which is
// where the walker is now (its ancestors are no longer queued).
void DropPassed(ReadAheadState& s, const AheadKey& position, std::unique_lock<std::mutex>& lock) {
  while (!s.Tasks.empty() && s.Tasks.begin()->first < position) DropTask(s, s.Tasks.begin()->second, lock);
}

// Drops the folders under position (a reading the walker did not take).
void DropUnder(ReadAheadState& s, const AheadKey& position, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    auto it = s.Tasks.upper_bound(position);
    if (it == s.Tasks.end() || !IsPrefix(position, it->first)) return;
    DropTask(s, it->second, lock);
  }
}

// Reads t's folder on a worker; nullptr when it cannot (the walker will).
Listing* ReadFolderAhead(const std::string& host, uint64_t parentDev, HostHandle& folder) {
  Listing* l = nullptr;
  folder = NoHostHandle;
  try {
    l = ReadListingAhead(host, parentDev, folder);
    if (l && l->Entries.size() <= kChunkEntries) {
      for (ListedEntry& e : l->Entries) StatEntryAhead(*l, e, folder);
      Files().Close(folder);
      folder = NoHostHandle;
    }
  } catch (const std::bad_alloc&) {
    if (folder != NoHostHandle) Files().Close(folder);
    folder = NoHostHandle;
    delete l;
    std::lock_guard<std::mutex> lock(S().Mu);
    S().OutOfMemory = true;
    return nullptr;
  }
  return l;
}

void WorkerMain(void*) {
  HostBlockThreadSignals();
  t_worker = true;
  ReadAheadState& s = S();
  std::unique_lock<std::mutex> lock(s.Mu);
  for (;;) {
    if (s.Stopping) return;
    bool room = s.Held < kHeldEntries;
    if (!room) s.Full = true;
    bool folders = !s.Pending.empty() && room && !s.OutOfMemory;
    bool chunk = !s.Chunks.empty();
    if (!folders && !chunk) {
      s.Work.wait(lock);
      continue;
    }
    // The walker comes first to what stands first.
    if (chunk && (!folders || s.Chunks.begin()->first < s.Pending.begin()->first)) {
      ChunkJob job = s.Chunks.begin()->second;
      s.Chunks.erase(s.Chunks.begin());
      job.A->State[job.Chunk].store(ChunkTaken, std::memory_order_relaxed);
      lock.unlock();
      try {
        LookAtChunk(*job.A, job.Chunk);
      } catch (const std::bad_alloc&) {
        // Entries not looked at are the walker's to look at.
      }
      lock.lock();
      ChunkFinished(s, *job.A, job.Chunk);
      continue;
    }
    Task* t = s.Pending.begin()->second;
    s.Pending.erase(s.Pending.begin());
    t->State = TaskState::Reading;
    // No thread changes a task's host, and one being read stays (DropTask leaves it to its worker).
    const std::string& host = t->Host;
    uint64_t parentDev = t->ParentDev;
    lock.unlock();
    HostHandle folder = NoHostHandle;
    Listing* l = ReadFolderAhead(host, parentDev, folder);
    lock.lock();
    bool dropped = t->State == TaskState::Dropped;
    if (dropped || s.Stopping || !l) {
      if (folder != NoHostHandle) Files().Close(folder);
      delete l;
      if (dropped)
        delete t;  // no index holds it any more
      else
        t->State = TaskState::Failed;  // the walker reads the folder itself
      s.Done.notify_all();
      continue;
    }
    t->L = l;
    t->State = TaskState::Done;
    s.Held += l->Entries.size();
    try {
      QueueFolders(s, *l, t->Position, t->DosLen);
      if (folder != NoHostHandle) ShareEntries(s, *l, t->Position, folder);
    } catch (const std::bad_alloc&) {
      // What was queued stands; the rest the walker reads itself.
      if (folder != NoHostHandle && !l->Ahead) Files().Close(folder);
      s.OutOfMemory = true;
    }
    s.Done.notify_all();
  }
}

// Frees every folder queued or read and not taken, and leaves the entries
// not looked at yet of listings the walk keeps to the walker (no worker runs).
void ClearQueue(ReadAheadState& s) {
  std::unique_lock<std::mutex> lock(s.Mu);
  while (!s.Tasks.empty()) DropTask(s, s.Tasks.begin()->second, lock);
  std::vector<AheadEntries*> shared = s.Shared;
  for (AheadEntries* a : shared) WithdrawLocked(s, *a, lock);
  s.Chunks.clear();
  s.ByHost.clear();
  s.Held = 0;
  s.Full = false;
}

// Shares out a listing the walker read itself when it is big (under the lock).
void ShareOwnReading(ReadAheadState& s, Listing& l, const AheadKey& at) {
  if (l.Entries.size() <= kChunkEntries || l.Ahead) return;
  HostHandle folder = OpenListingFolderAgain(l);
  if (folder != NoHostHandle) ShareEntries(s, l, at, folder);
}

}  // namespace

bool OnReadAheadWorker() { return t_worker; }

void BeginReadAhead(Listing& root, int dosLen) {
  ReadAheadState& s = S();
  if (!s.Workers.empty() || &Files() != &NativeHostFiles()) return;
  int threads = ThreadsFor(root.Host);
  if (threads <= 1) return;
  {
    std::lock_guard<std::mutex> lock(s.Mu);
    s.Stopping = false;
    s.OutOfMemory = false;
    QueueFolders(s, root, AheadKey(), dosLen);
    ShareOwnReading(s, root, AheadKey());
  }
  // Fewer workers when the host starts fewer threads; none is today's walk.
  for (int i = 1; i < threads; i++) {
    HostThread t = 0;
    if (HostStartThread(WorkerMain, nullptr, t) != HostStatus::Ok) break;
    s.Workers.push_back(t);
  }
  if (s.Workers.empty()) ClearQueue(s);
}

void EndReadAhead() {
  ReadAheadState& s = S();
  if (s.Workers.empty()) return;
  {
    std::lock_guard<std::mutex> lock(s.Mu);
    s.Stopping = true;
  }
  s.Work.notify_all();
  for (HostThread w : s.Workers) HostJoinThread(w);
  s.Workers.clear();
  ClearQueue(s);
}

Listing* TakeReadAhead(const std::string& childHost, uint64_t dev, uint64_t ino, AheadPlace& place) {
  place = AheadPlace();
  ReadAheadState& s = S();
  if (s.Workers.empty()) return nullptr;
  std::unique_lock<std::mutex> lock(s.Mu);
  auto h = s.ByHost.find(childHost);
  if (h == s.ByHost.end()) return nullptr;
  Task* t = h->second;
  DropPassed(s, t->Position, lock);
  s.Done.wait(lock, [&] { return t->State != TaskState::Reading; });
  place.InTree = true;
  place.Position = t->Position;
  place.DosLen = t->DosLen;
  Listing* l = nullptr;
  if (t->State == TaskState::Done && t->L->Dev == dev && t->L->Ino == ino) {
    l = t->L;
    s.Held -= l->Entries.size();
    t->State = TaskState::Failed;  // taken: nothing of it to free
    t->L = nullptr;
  } else {
    // Not read, or not the folder the walker lists (replaced meanwhile):
    // the walker reads it, and what was queued under it goes.
    DropUnder(s, t->Position, lock);
  }
  DropTask(s, t, lock);
  // Workers that stopped at the bound go on once the walker has taken a good part.
  if (s.Full && s.Held < kHeldEntries / 2) {
    s.Full = false;
    s.Work.notify_all();
  }
  return l;
}

void NoteOwnReading(Listing& l, const AheadPlace& place) {
  ReadAheadState& s = S();
  if (!place.InTree || s.Workers.empty()) return;
  std::lock_guard<std::mutex> lock(s.Mu);
  QueueFolders(s, l, place.Position, place.DosLen);
  ShareOwnReading(s, l, place.Position);
}

void AwaitAheadEntry(Listing& l, const ListedEntry& e) {
  AheadEntries* a = l.Ahead;
  if (!a) return;
  uint32_t c = uint32_t(size_t(&e - l.Entries.data()) / kChunkEntries);
  if (a->State[c].load(std::memory_order_acquire) == ChunkDone) return;
  ReadAheadState& s = S();
  std::unique_lock<std::mutex> lock(s.Mu);
  if (a->State[c].load(std::memory_order_relaxed) == ChunkPending) {
    // No worker has started on it: looking at it here is sooner.
    s.Chunks.erase(ChunkKey(a->Position, c));
    a->State[c].store(ChunkTaken, std::memory_order_relaxed);
    lock.unlock();
    LookAtChunk(*a, c);
    lock.lock();
    ChunkFinished(s, *a, c);
    return;
  }
  s.Done.wait(lock, [&] { return a->State[c].load(std::memory_order_relaxed) == ChunkDone; });
}

void WithdrawAheadEntries(Listing& l) {
  if (!l.Ahead) return;
  ReadAheadState& s = S();
  std::unique_lock<std::mutex> lock(s.Mu);
  WithdrawLocked(s, *l.Ahead, lock);
  delete l.Ahead;
  l.Ahead = nullptr;
}
