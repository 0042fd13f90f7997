#include "platform/listing/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/names/dos_names.h"
#include "platform/listing/dir_listing.h"
#include "platform/listing/hash_ahead.h"
#include "platform/host.h"
#include "platform/names/host_path.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/parallel.h"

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
// Handles the walker gathers to close before it hands them to a worker.
constexpr size_t kClosedTogether = 64;
// Handles a worker holds at once beyond the folders it keeps for the walk.
constexpr int64_t kWorkerHandles = 4;
// The bytes of the listings read ahead and not yet taken and of the
// records of the folders queued: the bound on what the read-ahead holds
// beyond the walker, whatever the tree (a folder of empty folders too).
constexpr size_t kHeldBytes = size_t(16) << 20;
// Folders of one listing queued in one go, the rest left in its cursor:
// records made in one go on a worker stay in its heap's arena when the
// walker frees them, so a listing of many folders is queued a part at a time.
constexpr size_t kQueuedAtOnce = 256;
// The longest DOS path of a folder the walker descends to, with "*.*" after it.
constexpr int kMaxPattern = int(kMostPathChars);
constexpr int kAllNamesLen = 3;

enum : uint8_t { ChunkPending, ChunkTaken, ChunkDone };

// Cursor: the folders of a listing not queued yet, for want of room.
enum class TaskState : uint8_t { Pending, Reading, Done, Failed, Dropped, Cursor };

// A cursor's: the listing, and the indices of its folders, Folders[Next]
// the first not queued (the cursor's Position is that folder's, its DosLen
// the listing's).
struct WaitingFolders {
  Listing* Of = nullptr;
  std::vector<uint32_t> Folders;
  size_t Next = 0;
};

struct Task {
  AheadKey Position;
  std::string Host;
  uint64_t ParentDev = 0;  // a folder on another device may be a mount point not to enter
  int DosLen = 0;
  TaskState State = TaskState::Pending;
  Listing* L = nullptr;
  HostHandle Folder = NoHostHandle;  // what L was read through, kept for the walker
  size_t Bytes = 0;      // what its record adds to Held and Records
  size_t ReadBytes = 0;  // what its listing adds to Held once read
  std::unique_ptr<WaitingFolders> Waits;  // a cursor's alone
};
// Tasks are made on the workers and freed on the walker (under the
// read-ahead's lock), by the tens of thousands. glibc puts a freed block of
// up to 128 bytes with its header back in its arena's fast bins without
// that arena's lock; a bigger one waits for the lock while the worker
// allocates, and every thread waiting for the read-ahead's lock waits too
// (144 bytes cost the million-file scan 8%).
static_assert(sizeof(Task) <= 120, "a task freed on the walker takes its arena's lock");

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
  std::atomic<size_t> FoldersHeld{0};      // their folders kept open, up to the budget of handles
  std::vector<HostHandle> ToClose;         // handles the walker is done with, for a worker to close
  std::unordered_map<const Listing*, Task*> Cursors;  // by the listing whose folders wait
  size_t Held = 0;                         // bytes of the tasks and of the listings read and not taken
  size_t Records = 0;                      // of those, the tasks' (half the bound each)
  size_t HeldPeak = 0;
  size_t Bound = kHeldBytes;
  bool Full = false;                       // workers wait for the walker to take some
  bool Stopping = false;
  std::atomic<int> Idle{0};                // workers waiting for work
  bool OutOfMemory = false;                // a worker's allocation failed: read no more ahead
  std::vector<HostThread> Workers;
};

// Never destroyed: a process may end with workers waiting.
ReadAheadState& S() {
  static ReadAheadState* s = new ReadAheadState;
  return *s;
}

// A worker's buffer for the files it hashes, made at its first; none when that failed.
thread_local std::unique_ptr<uint8_t[]> t_hashBuffer;
thread_local bool t_noHashBuffer = false;

// Files a worker hashes in one go before it looks at the queue again.
constexpr int kHashesAtOnce = 32;

// Hashes the next queued files on this worker (lock released); false when
// it has no buffer or none waits.
bool HashOnWorker() {
  if (!t_hashBuffer && !t_noHashBuffer) {
    try {
      t_hashBuffer.reset(new uint8_t[HashBufferBytes]);
    } catch (const std::bad_alloc&) {
      t_noHashBuffer = true;  // the walker hashes what this worker cannot
    }
  }
  if (!t_hashBuffer) return false;
  int n = 0;
  while (n < kHashesAtOnce && HashNextQueued(t_hashBuffer.get())) n++;
  return n > 0;
}

// The walker's handles to close, gathered without the lock.
std::vector<HostHandle> g_closing;

void CloseAll(std::vector<HostHandle>& handles) {
  for (HostHandle h : handles) Files().Close(h);
  handles.clear();
}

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

// The bytes the heap takes for n bytes asked for: its header, rounded up.
size_t HeapBytes(size_t n) { return n == 0 ? 0 : std::max<size_t>(32, (n + 8 + 15) & ~size_t(15)); }
// A node of the maps and of ByHost, beside what its key holds.
constexpr size_t kIndexNode = 64;

// Returns the bytes task t's record takes with its places in the indices
// (a position held by the task and by two maps, a host by it and by ByHost).
size_t TaskBytes(const Task& t) {
  size_t key = HeapBytes(t.Position.size() * sizeof(uint32_t));
  size_t host = t.Host.size() > 15 ? HeapBytes(t.Host.size() + 1) : 0;
  size_t waits =
      t.Waits ? HeapBytes(sizeof(WaitingFolders)) + HeapBytes(t.Waits->Folders.capacity() * sizeof(uint32_t)) : 0;
  return HeapBytes(sizeof(Task)) + 3 * (HeapBytes(kIndexNode) + key) + 2 * host + waits;
}

void AddHeld(ReadAheadState& s, size_t bytes) {
  s.Held += bytes;
  if (s.Held > s.HeldPeak) s.HeldPeak = s.Held;
}

void AddRecord(ReadAheadState& s, size_t bytes) {
  s.Records += bytes;
  AddHeld(s, bytes);
}

// Half the bound is for the queued folders' records, half for the listings read.
bool RoomToQueue(const ReadAheadState& s) { return s.Records < s.Bound / 2; }
bool RoomToRead(const ReadAheadState& s) { return s.Held - s.Records < s.Bound / 2; }

// Returns true when entry e of a listing whose DOS path is dosLen long is a
// folder the walker will come to.
bool WalkedFolder(const ListedEntry& e, int dosLen) {
  if (e.Kind != HostKind::Folder || e.Gone || e.Dos[0] == '.') return false;
  // A folder whose path and "*.*" would not fit is left out by the walker.
  return dosLen + int(DosNameOf(e).size()) + 1 + kAllNamesLen <= kMaxPattern;
}

// Queues entry i of l, a folder the walker will come to (under the lock).
void QueueFolder(ReadAheadState& s, const Listing& l, const AheadKey& at, uint32_t i, int dosLen) {
  const ListedEntry& e = l.Entries[i];
  std::string host = JoinHost(l.Host, HostNameOf(l, e));
  if (s.ByHost.count(host)) return;
  Task* t = new Task;
  t->Position = Child(at, i + 1);
  t->Host = std::move(host);
  t->ParentDev = l.Dev;
  t->DosLen = dosLen + int(DosNameOf(e).size()) + 1;
  t->Bytes = TaskBytes(*t);
  s.Tasks[t->Position] = t;
  s.Pending[t->Position] = t;
  s.ByHost[t->Host] = t;
  AddRecord(s, t->Bytes);
  s.Work.notify_one();
}

// Puts cursor c, out of the indices, at its folder next, or frees it when
// none is left (under the lock).
void PutCursor(ReadAheadState& s, Task* c, size_t next) {
  if (next >= c->Waits->Folders.size()) {
    s.Cursors.erase(c->Waits->Of);
    c->Waits->Of->AheadCursor.store(false, std::memory_order_relaxed);
    s.Held -= c->Bytes;
    s.Records -= c->Bytes;
    delete c;
    return;
  }
  c->Waits->Next = next;
  c->Position.back() = c->Waits->Folders[next] + 1;
  s.Tasks[c->Position] = c;
  s.Pending[c->Position] = c;
}

// Takes cursor c out of the indices (under the lock): the first folder it
// holds is queued under the key it had.
void UnlistCursor(ReadAheadState& s, Task* c) {
  s.Tasks.erase(c->Position);
  s.Pending.erase(c->Position);
}

// Queues cursor c's folders while there is room (under the lock).
void ExpandCursor(ReadAheadState& s, Task* c) {
  AheadKey at(c->Position.begin(), c->Position.end() - 1);
  size_t next = c->Waits->Next;
  UnlistCursor(s, c);
  for (size_t n = 0; n < kQueuedAtOnce && next < c->Waits->Folders.size() && RoomToQueue(s); n++)
    QueueFolder(s, *c->Waits->Of, at, c->Waits->Folders[next++], c->DosLen);
  PutCursor(s, c, next);
}

// Queues l's subfolders the walker will come to while there is room, the
// rest in a cursor (under the lock, before any chunk of l is shared out:
// the entries' kinds are not written then, and a cursor keeps the indices).
void QueueFolders(ReadAheadState& s, Listing& l, const AheadKey& at, int dosLen) {
  if (s.Cursors.count(&l)) return;
  Task* c = nullptr;
  size_t queued = 0;
  for (size_t i = 0; i < l.Entries.size(); i++) {
    if (!WalkedFolder(l.Entries[i], dosLen)) continue;
    if (c) {
      c->Waits->Folders.push_back(uint32_t(i));
    } else if (RoomToQueue(s) && queued < kQueuedAtOnce) {
      QueueFolder(s, l, at, uint32_t(i), dosLen);
      queued++;
    } else {
      std::unique_ptr<Task> made(new Task);
      made->Waits.reset(new WaitingFolders);
      c = made.release();
      c->State = TaskState::Cursor;
      c->Waits->Of = &l;
      c->DosLen = dosLen;
      c->Position = Child(at, uint32_t(i + 1));
      s.Cursors[&l] = c;  // from here on a failed allocation leaves no cursor unknown
      l.AheadCursor.store(true, std::memory_order_relaxed);
      c->Waits->Folders.push_back(uint32_t(i));
    }
  }
  if (!c) return;
  c->Waits->Folders.shrink_to_fit();
  c->Bytes = TaskBytes(*c);
  AddRecord(s, c->Bytes);
  s.Tasks[c->Position] = c;
  s.Pending[c->Position] = c;
  s.Work.notify_one();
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

void DropTask(ReadAheadState& s, Task* t, std::unique_lock<std::mutex>& lock);

// Drops the cursor of l's folders, if any (under the lock).
void DropCursorOf(ReadAheadState& s, const Listing* l, std::unique_lock<std::mutex>& lock) {
  auto c = s.Cursors.find(l);
  if (c != s.Cursors.end()) DropTask(s, c->second, lock);
}

void FreeListingLocked(ReadAheadState& s, Listing* l, std::unique_lock<std::mutex>& lock) {
  DropCursorOf(s, l, lock);
  if (l->Ahead) {
    WithdrawLocked(s, *l->Ahead, lock);
    delete l->Ahead;
    l->Ahead = nullptr;
  }
  delete l;
}

void CloseTaskFolder(ReadAheadState& s, Task& t) {
  if (t.Folder == NoHostHandle) return;
  Files().Close(t.Folder);
  t.Folder = NoHostHandle;
  s.FoldersHeld--;
}

// Forgets task t (under the lock): out of every index; a read done is freed,
// one under way is freed by its worker.
void DropTask(ReadAheadState& s, Task* t, std::unique_lock<std::mutex>& lock) {
  s.Tasks.erase(t->Position);
  s.Pending.erase(t->Position);
  s.Held -= t->Bytes + t->ReadBytes;
  s.Records -= t->Bytes;
  if (t->State == TaskState::Cursor) {
    s.Cursors.erase(t->Waits->Of);
    t->Waits->Of->AheadCursor.store(false, std::memory_order_relaxed);
    delete t;
    return;
  }
  auto h = s.ByHost.find(t->Host);
  if (h != s.ByHost.end() && h->second == t) s.ByHost.erase(h);
  if (t->State == TaskState::Reading) {
    t->State = TaskState::Dropped;
    return;
  }
  if (t->State == TaskState::Done) FreeListingLocked(s, t->L, lock);
  CloseTaskFolder(s, *t);
  delete t;
}

// Moves cursor c past the folders before position, where the walker is
// now, and past the one it is in (under the lock).
void PassCursor(ReadAheadState& s, Task* c, const AheadKey& position) {
  size_t depth = c->Position.size() - 1;  // the length of the position of c's listing
  size_t next = c->Waits->Folders.size();
  if (position.size() > depth && std::equal(c->Position.begin(), c->Position.end() - 1, position.begin())) {
    uint32_t at = position[depth];  // the entry index + 1 of the folder the walker is at or in
    uint32_t first = position.size() > depth + 1 ? at : at - 1;
    const std::vector<uint32_t>& folders = c->Waits->Folders;
    auto from = folders.begin() + ptrdiff_t(c->Waits->Next);
    next = size_t(std::lower_bound(from, folders.end(), first) - folders.begin());
  }
  UnlistCursor(s, c);
  PutCursor(s, c, next);
}

// Drops every folder the walk has passed: those before position, which is
// where the walker is now (its ancestors are no longer queued).
void DropPassed(ReadAheadState& s, const AheadKey& position, std::unique_lock<std::mutex>& lock) {
  while (!s.Tasks.empty() && s.Tasks.begin()->first < position) {
    Task* t = s.Tasks.begin()->second;
    if (t->State == TaskState::Cursor)
      PassCursor(s, t, position);
    else
      DropTask(s, t, lock);
  }
}

// Lets the workers that stopped at the bound go on once the walker has taken a good part.
void ResumeWhenRoom(ReadAheadState& s) {
  if (s.Full && s.Held - s.Records < s.Bound / 4 && s.Records < s.Bound / 4) {
    s.Full = false;
    s.Work.notify_all();
  }
}

// Tells where entry e of parent stands when it is a folder that waits in
// parent's cursor, and passes it and what stands before it (under the lock).
void PlaceWaiting(ReadAheadState& s, const Listing& parent, const ListedEntry& e, AheadPlace& place,
                  std::unique_lock<std::mutex>& lock) {
  auto it = s.Cursors.find(&parent);
  if (it == s.Cursors.end()) return;
  const Task* c = it->second;
  uint32_t i = uint32_t(&e - parent.Entries.data());
  auto f = std::lower_bound(c->Waits->Folders.begin() + ptrdiff_t(c->Waits->Next), c->Waits->Folders.end(), i);
  if (f == c->Waits->Folders.end() || *f != i) return;
  place.InTree = true;
  place.Position = c->Position;
  place.Position.back() = i + 1;
  place.DosLen = c->DosLen + int(DosNameOf(e).size()) + 1;
  DropPassed(s, Child(place.Position, 0), lock);
}

// Drops the folders under position (a reading the walker did not take).
void DropUnder(ReadAheadState& s, const AheadKey& position, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    auto it = s.Tasks.upper_bound(position);
    if (it == s.Tasks.end() || !IsPrefix(position, it->first)) return;
    DropTask(s, it->second, lock);
  }
}

// Reads t's folder on a worker, folder left open; nullptr when it cannot (the walker will).
Listing* ReadFolderAhead(const std::string& host, uint64_t parentDev, HostHandle& folder) {
  Listing* l = nullptr;
  folder = NoHostHandle;
  try {
    l = ReadListingAhead(host, parentDev, folder);
    if (l && l->Entries.size() <= kChunkEntries)
      for (ListedEntry& e : l->Entries) StatEntryAhead(*l, e, folder);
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
  ThrowOnFailedAllocation();
  ReadAheadState& s = S();
  std::unique_lock<std::mutex> lock(s.Mu);
  for (;;) {
    if (s.Stopping) return;
    // A cursor first in the queue needs room for records, a folder room for its listing.
    bool cursorFirst = !s.Pending.empty() && s.Pending.begin()->second->State == TaskState::Cursor;
    bool room = cursorFirst ? RoomToQueue(s) : RoomToRead(s);
    if (!room) s.Full = true;
    bool folders = !s.Pending.empty() && room && !s.OutOfMemory;
    bool chunk = !s.Chunks.empty();
    // Files to hash come after the chunks and folders the walker will wait
    // for: the read-ahead's bound leaves the workers to them soon enough.
    bool hash = !chunk && !folders && !t_noHashBuffer && HashWaitingToStart();
    if (!s.ToClose.empty()) {
      std::vector<HostHandle> closing;
      closing.swap(s.ToClose);
      lock.unlock();
      CloseAll(closing);
      lock.lock();
      continue;
    }
    if (hash) {
      lock.unlock();
      HashOnWorker();
      lock.lock();
      continue;
    }
    if (!folders && !chunk) {
      s.Idle++;
      s.Work.wait(lock);
      s.Idle--;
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
    if (t->State == TaskState::Cursor) {
      try {
        ExpandCursor(s, t);
      } catch (const std::bad_alloc&) {
        s.OutOfMemory = true;  // the folders not queued the walker reads itself
      }
      continue;
    }
    s.Pending.erase(s.Pending.begin());
    t->State = TaskState::Reading;
    // No thread changes a task's host, and one being read stays (DropTask leaves it to its worker).
    const std::string& host = t->Host;
    uint64_t parentDev = t->ParentDev;
    lock.unlock();
    HostHandle folder = NoHostHandle;
    Listing* l = ReadFolderAhead(host, parentDev, folder);
    // The walk takes the folder it was read through when it goes into its
    // folders, so the folder it enters is the one read, wherever it has
    // moved meanwhile; past the budget the walker opens it itself. (Closed
    // here: not under the lock.)
    HostHandle kept = NoHostHandle;
    if (l && l->Entries.size() <= kChunkEntries) {
      if (MayHoldFolders(*l)) {
        if (s.FoldersHeld.fetch_add(1) < FolderHandleBudget())
          kept = folder;
        else
          s.FoldersHeld--;
      }
      if (kept == NoHostHandle) Files().Close(folder);
      folder = NoHostHandle;
    }
    lock.lock();
    bool dropped = t->State == TaskState::Dropped;
    if (dropped || s.Stopping || !l) {
      if (folder != NoHostHandle) Files().Close(folder);
      if (kept != NoHostHandle) {
        Files().Close(kept);
        s.FoldersHeld--;
      }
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
    t->ReadBytes = ListingBytes(*l);
    AddHeld(s, t->ReadBytes);
    t->Folder = kept;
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
  while (!s.Cursors.empty()) DropTask(s, s.Cursors.begin()->second, lock);
  std::vector<AheadEntries*> shared = s.Shared;
  for (AheadEntries* a : shared) WithdrawLocked(s, *a, lock);
  s.Chunks.clear();
  s.ByHost.clear();
  s.Held = 0;
  s.Records = 0;
  s.Full = false;
}

// Shares out a listing the walker read itself when it is big (under the lock).
void ShareOwnReading(ReadAheadState& s, Listing& l, const AheadKey& at) {
  if (l.Entries.size() <= kChunkEntries || l.Ahead) return;
  HostHandle folder = OpenListingFolderAgain(l);
  if (folder != NoHostHandle) ShareEntries(s, l, at, folder);
}

}  // namespace


void WakeReadAhead() {
  ReadAheadState& s = S();
  if (s.Workers.empty()) return;
  // A worker at work comes back to the queue by itself: only an idle one
  // needs waking (one that is going idle now the walker hashes for).
  if (s.Idle.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(s.Mu);
  s.Work.notify_one();
}

void BeginReadAhead(Listing& root, int dosLen) {
  ReadAheadState& s = S();
  if (!s.Workers.empty()) return;
  int threads = ThreadsFor(root.Host);
  if (threads <= 1) return;
  {
    std::lock_guard<std::mutex> lock(s.Mu);
    s.Stopping = false;
    s.OutOfMemory = false;
    s.HeldPeak = 0;
    QueueFolders(s, root, AheadKey(), dosLen);
    ShareOwnReading(s, root, AheadKey());
  }
  // The walk's folders, those kept for it and the workers' own, before the workers start.
  HostReserveHandles(int64_t(2 * FolderHandleBudget()) + kWorkerHandles * threads);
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
  // Every file queued to be hashed is started before the workers go; the
  // walker takes its share of them.
  HashAllQueued();
  {
    std::lock_guard<std::mutex> lock(s.Mu);
    s.Stopping = true;
  }
  s.Work.notify_all();
  for (HostThread w : s.Workers) HostJoinThread(w);
  s.Workers.clear();
  CloseAll(s.ToClose);
  CloseAll(g_closing);
  ClearQueue(s);
}

Listing* TakeReadAhead(const Listing& parent, const ListedEntry& e, const std::string& childHost, uint64_t dev,
                       uint64_t ino, AheadPlace& place, HostHandle& folder) {
  place = AheadPlace();
  folder = NoHostHandle;
  ReadAheadState& s = S();
  if (s.Workers.empty()) return nullptr;
  std::unique_lock<std::mutex> lock(s.Mu);
  auto h = s.ByHost.find(childHost);
  if (h == s.ByHost.end()) {
    PlaceWaiting(s, parent, e, place, lock);
    ResumeWhenRoom(s);
    return nullptr;
  }
  Task* t = h->second;
  DropPassed(s, t->Position, lock);
  s.Done.wait(lock, [&] { return t->State != TaskState::Reading; });
  place.InTree = true;
  place.Position = t->Position;
  place.DosLen = t->DosLen;
  Listing* l = nullptr;
  if (t->State == TaskState::Done && t->L->Dev == dev && t->L->Ino == ino) {
    l = t->L;
    if (t->Folder != NoHostHandle) {
      folder = t->Folder;
      t->Folder = NoHostHandle;
      s.FoldersHeld--;
    }
    t->State = TaskState::Failed;  // taken: nothing of it to free (its cursor goes on)
    t->L = nullptr;
  } else {
    // Not read, or not the folder the walker lists (replaced meanwhile):
    // the walker reads it, and what was queued under it goes.
    DropUnder(s, t->Position, lock);
  }
  DropTask(s, t, lock);
  ResumeWhenRoom(s);
  return l;
}

bool CloseAheadFolders() {
  ReadAheadState& s = S();
  if (s.Workers.empty()) return false;
  std::lock_guard<std::mutex> lock(s.Mu);
  bool closed = s.FoldersHeld > 0 || !s.ToClose.empty() || !g_closing.empty();
  for (auto& kv : s.Tasks) CloseTaskFolder(s, *kv.second);
  CloseAll(s.ToClose);
  CloseAll(g_closing);
  return closed;
}

void CloseAheadOrNow(HostHandle folder) {
  ReadAheadState& s = S();
  if (s.Workers.empty()) {
    Files().Close(folder);
    return;
  }
  g_closing.push_back(folder);
  if (g_closing.size() < kClosedTogether) return;
  std::lock_guard<std::mutex> lock(s.Mu);
  s.ToClose.insert(s.ToClose.end(), g_closing.begin(), g_closing.end());
  g_closing.clear();
  s.Work.notify_one();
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
  ReadAheadState& s = S();
  // A cursor is made for the walker's listing on its own thread, or was
  // there when the walker took the listing: no cursor of l is missed.
  bool cursor = l.AheadCursor.load(std::memory_order_relaxed);
  if (!l.Ahead && !cursor) return;
  std::unique_lock<std::mutex> lock(s.Mu);
  if (cursor) DropCursorOf(s, &l, lock);
  if (!l.Ahead) return;
  WithdrawLocked(s, *l.Ahead, lock);
  delete l.Ahead;
  l.Ahead = nullptr;
}

void SetReadAheadBound(size_t bytes) {
  std::lock_guard<std::mutex> lock(S().Mu);
  S().Bound = bytes ? bytes : kHeldBytes;
}

size_t ReadAheadHeldPeak() {
  std::lock_guard<std::mutex> lock(S().Mu);
  return S().HeldPeak;
}
