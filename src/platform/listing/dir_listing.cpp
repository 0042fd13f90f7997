#include "platform/listing/dir_listing.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "platform/listing/read_ahead.h"
#include "platform/compiler.h"
#include "platform/names/dos_attributes.h"
#include "platform/names/dos_names.h"
#include "platform/runtime/dos_codes.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/parallel.h"
#include "platform/runtime/runtime.h"
#include "text/dates.h"

namespace {

// Listings nobody searches are kept for a few reuses only; those of open
// searches (the walk's ancestors) stay while the search runs.
constexpr size_t kIdleKept = 8;
// A folder of this many entries or more is named and sorted on several threads.
constexpr size_t kNamedInParts = 16384;
// File systems stamp changes with coarse times (a clock tick, or two seconds
// on FAT): a directory changed this shortly before it was read may change
// again without its times moving, so its listing cannot prove itself fresh.
constexpr int64_t kRacyNsec = 2000000000;

std::unordered_map<std::string, Listing*> g_cache;
uint64_t g_useClock = 0;
size_t g_held = 0;  // listings with a reference out
// The listing and mask of the latest search start: a directory search right
// after a file search of the same listing (the walker's passes 2 and 3)
// reuses its stat results; any other search sees the entries anew.
Listing* g_lastRound = nullptr;
bool g_lastWantedDirs = false;

// A walk holds a listing per level of depth and keeps each folder open, up
// to the budget of handles; past it the folder used least recently gives
// its handle up, one no search holds first.
constexpr int64_t kLeastFoldersKept = 4;
constexpr int64_t kMostFoldersKept = 4096;
std::vector<Listing*> g_withFolder;
uint64_t g_folderClock = 0;

void CloseFolder(Listing* l) {
  if (l->Folder == NoHostHandle) return;
  CloseAheadOrNow(l->Folder);
  l->Folder = NoHostHandle;
  for (size_t i = 0; i < g_withFolder.size(); i++)
    if (g_withFolder[i] == l) {
      g_withFolder[i] = g_withFolder.back();
      g_withFolder.pop_back();
      break;
    }
}

// Returns true when a gives its handle up before b.
bool ClosesBefore(const Listing* a, const Listing* b) {
  if ((a->Refs == 0) != (b->Refs == 0)) return a->Refs == 0;
  return a->FolderUse < b->FolderUse;
}

void NoteFolder(Listing* l, HostHandle folder) {
  l->Folder = folder;
  l->FolderUse = ++g_folderClock;
  l->NoHandleLeft = false;
  g_withFolder.push_back(l);
  while (g_withFolder.size() > FolderHandleBudget()) {
    Listing* first = nullptr;
    for (Listing* o : g_withFolder)
      if (o != l && (!first || ClosesBefore(o, first))) first = o;
    CloseFolder(first);
  }
}

// Closes every listing's folder but keep's, and those the read-ahead keeps,
// when the process ran out of handles.
bool CloseOtherFolders(const Listing* keep) {
  bool closed = false;
  for (size_t i = g_withFolder.size(); i-- > 0;) {
    if (i < g_withFolder.size() && g_withFolder[i] != keep) {
      CloseFolder(g_withFolder[i]);
      closed = true;
    }
  }
  // After the loop: it hands the read-ahead what it closes, closed here at once.
  if (CloseAheadFolders()) closed = true;
  return closed;
}

// Opens hostDir as a folder, once more after closing the folders of
// other listings (all but keep's) when none are left.
HostStatus OpenFolderRetrying(const std::string& hostDir, const Listing* keep, HostHandle& folder,
                              HostEntryInfo& info) {
  HostStatus s = Files().OpenFolder(hostDir, folder, info);
  if (s == HostStatus::NoHandles && CloseOtherFolders(keep)) s = Files().OpenFolder(hostDir, folder, info);
  return s;
}

HostHandle ListingFolder(Listing& l);

// Opens the folder at host below the open folder at, name by name from
// host's byte from on, through a link only for the last name and only when
// lastFollows is Yes.
HostStatus OpenBelow(HostHandle at, const std::string& host, size_t from, FollowLinks lastFollows,
                     HostHandle& folder, HostEntryInfo& info) {
  HostHandle cur = at;
  HostStatus s = HostStatus::NotFound;
  while (from < host.size()) {
    size_t end = host.find('/', from + 1);
    if (end == std::string::npos) end = host.size();
    std::string_view name(host.data() + from + 1, end - from - 1);
    HostHandle next = NoHostHandle;
    s = Files().OpenSubfolder(cur, name, end == host.size() ? lastFollows : FollowLinks::No, next, info);
    if (cur != at) Files().Close(cur);
    if (s != HostStatus::Ok) return s;
    cur = next;
    from = end;
  }
  folder = cur;
  return s;
}

// Opens l's folder again from the nearest folder above it whose listing is
// cached, its own folder opened again so when closed; by its path only
// when none is (a drive's root, a folder a search named by its path). A
// rename above an open folder then changes nothing.
HostStatus OpenAgain(const Listing& l, HostHandle& folder, HostEntryInfo& info) {
  const std::string& host = l.Host;
  size_t cut = host.size();
  while (cut > 0) {
    size_t slash = host.rfind('/', cut - 1);
    if (slash == std::string::npos) break;
    auto it = g_cache.find(slash == 0 ? std::string("/") : host.substr(0, slash));
    if (it != g_cache.end() && it->second != &l) {
      Listing& above = *it->second;
      HostHandle at = ListingFolder(above);
      if (at == NoHostHandle) return above.NoHandleLeft ? HostStatus::NoHandles : HostStatus::NotFound;
      return OpenBelow(at, host, slash, l.ViaLink ? FollowLinks::Yes : FollowLinks::No, folder, info);
    }
    cut = slash;
  }
  return Files().OpenFolder(host, folder, info);
}

// The folder's handle, opened again when it was given up; none when the
// folder cannot be opened or is no longer the one read.
HostHandle ListingFolder(Listing& l) {
  if (l.Folder != NoHostHandle) {
    l.FolderUse = ++g_folderClock;
    return l.Folder;
  }
  if (!l.Readable || l.Lost) return NoHostHandle;
  HostHandle folder = NoHostHandle;
  HostEntryInfo info;
  HostStatus s = OpenAgain(l, folder, info);
  if (s == HostStatus::NoHandles && CloseOtherFolders(&l)) s = OpenAgain(l, folder, info);
  l.NoHandleLeft = s == HostStatus::NoHandles;
  if (s != HostStatus::Ok) {
    if (s != HostStatus::NoHandles) l.Lost = true;
    return NoHostHandle;
  }
  if (info.Device != l.Dev || info.Node != l.Ino) {
    Files().Close(folder);
    l.Lost = true;
    return NoHostHandle;
  }
  NoteFolder(&l, folder);
  return folder;
}

uint8_t TypeBits(HostKind kind) {
  return kind == HostKind::Folder ? AttrDirectory : kind == HostKind::File ? AttrArchive : AttrSystem;
}

int64_t Nanoseconds(int64_t sec, int64_t nsec) { return sec * 1000000000 + nsec; }

void Destroy(Listing* l) {
  if (g_lastRound == l) g_lastRound = nullptr;
  WithdrawAheadEntries(*l);
  CloseFolder(l);
  delete l;
}

void Uncache(Listing* l) {
  if (!l->Cached) return;
  g_cache.erase(l->Host);
  l->Cached = false;
  if (l->Refs == 0) Destroy(l);
}

void TrimIdle() {
  size_t idle = 0;
  for (auto& kv : g_cache)
    if (kv.second->Refs == 0) idle++;
  while (idle > kIdleKept) {
    Listing* oldest = nullptr;
    for (auto& kv : g_cache)
      if (kv.second->Refs == 0 && (!oldest || kv.second->LastUse < oldest->LastUse)) oldest = kv.second;
    Uncache(oldest);
    idle--;
  }
}

bool SameIdentity(const Listing& l, const HostEntryInfo& info) {
  return l.Dev == info.Device && l.Ino == info.Node && l.MtimeSec == info.ModifiedSec &&
         l.MtimeNsec == info.ModifiedNsec && l.CtimeSec == info.ChangedSec && l.CtimeNsec == info.ChangedNsec;
}

void SetIdentity(Listing& l, const HostEntryInfo& info) {
  l.Dev = info.Device;
  l.Ino = info.Node;
  l.MtimeSec = info.ModifiedSec;
  l.MtimeNsec = info.ModifiedNsec;
  l.CtimeSec = info.ChangedSec;
  l.CtimeNsec = info.ChangedNsec;
  l.SelfTime = PackHostTime(info.ModifiedSec);
  int64_t nowSec = 0, nowNsec = 0;
  Files().Now(nowSec, nowNsec);
  int64_t changed = std::max(Nanoseconds(info.ModifiedSec, info.ModifiedNsec), Nanoseconds(info.ChangedSec, info.ChangedNsec));
  l.Racy = Nanoseconds(nowSec, nowNsec) - changed < kRacyNsec;
}

// A host name's record: one head byte (the kind read with the name, the
// length's low five bits, and whether a second byte holds the rest of the
// length), then the name's bytes. No host has longer names than the two
// bytes tell (Linux 255 bytes, Windows 255 UTF-16 units).
constexpr size_t kNameBlockBytes = 64 * 1024;
constexpr size_t kLongestName = 8191;
constexpr uint8_t kLongName = 0x04;

std::string_view NameAt(const char* p, HostKind* kind) {
  uint8_t h = uint8_t(p[0]);
  size_t len = h >> 3;
  size_t head = 1;
  if (h & kLongName) {
    len |= size_t(uint8_t(p[1])) << 5;
    head = 2;
  }
  if (kind) *kind = HostKind(h & 3);
  return std::string_view(p + head, len);
}

const char* RecordAt(const Listing& l, uint32_t off) { return l.Names[off >> 16].Data.get() + (off & 0xFFFF); }

// What the read of a folder gathers: the names, one record after another.
struct NameReading {
  Listing* L;
  uint32_t Count;
  bool TooLong;  // a name no host gives: the read is not whole
};

void TakeName(void* context, std::string_view name, HostKind kind) {
  NameReading& r = *static_cast<NameReading*>(context);
  if (name.size() > kLongestName) {
    r.TooLong = true;
    return;
  }
  std::vector<NameBlock>& blocks = r.L->Names;
  size_t size = (name.size() > 31 ? 2 : 1) + name.size();
  if (blocks.empty() || blocks.back().Used + size > kNameBlockBytes)
    blocks.push_back(NameBlock{std::unique_ptr<char[]>(new char[kNameBlockBytes]), 0});
  NameBlock& b = blocks.back();
  char* p = b.Data.get() + b.Used;
  uint8_t h = uint8_t(uint8_t(kind) | (name.size() & 0x1F) << 3);
  if (name.size() > 31) {
    p[0] = char(h | kLongName);
    p[1] = char(name.size() >> 5);
  } else {
    p[0] = char(h);
  }
  std::memcpy(p + size - name.size(), name.data(), name.size());
  b.Used += uint32_t(size);
  r.Count++;
}

// Gives the last name block back but for what it holds.
void TrimLastBlock(Listing& l) {
  if (l.Names.empty()) return;
  NameBlock& b = l.Names.back();
  std::unique_ptr<char[]> exact(new char[b.Used ? b.Used : 1]);
  std::memcpy(exact.get(), b.Data.get(), b.Used);
  b.Data = std::move(exact);
}

// The DOS naming's view of a listing's entries in host order; each entry's
// size word serves as its link meanwhile.
std::string_view NamingHost(void* c, uint32_t i) {
  Listing& l = *static_cast<Listing*>(c);
  return NameAt(RecordAt(l, l.Entries[i].HostOff), nullptr);
}
char* NamingDos(void* c, uint32_t i) { return static_cast<Listing*>(c)->Entries[i].Dos; }
uint32_t* NamingLink(void* c, uint32_t i) {
  return &static_cast<Listing*>(c)->Entries[i].SizeOrSlot;
}
void NamingPrefetch(void* c, uint32_t i) {
  const Listing& l = *static_cast<Listing*>(c);
  PrefetchHostName(l, l.Entries[i]);
}

// Returns true when a comes before b in byte order: as a < b, eight bytes
// at a time (a folder's names are sorted a few million comparisons a time).
inline bool BytesBefore(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return ByteSwap64(x) < ByteSwap64(y);
  }
#endif
  for (; i < n; i++)
    if (a[i] != b[i]) return uint8_t(a[i]) < uint8_t(b[i]);
  return a.size() < b.size();
}

// Returns below, at or above zero as a's Dos bytes come before, as or
// after b's in byte order (memcmp's order, in two loads each).
inline int DosOrder(const ListedEntry& a, const ListedEntry& b) {
  static_assert(sizeof a.Dos == 12, "eight bytes and four");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t x, y;
  std::memcpy(&x, a.Dos, 8);
  std::memcpy(&y, b.Dos, 8);
  if (x != y) return ByteSwap64(x) < ByteSwap64(y) ? -1 : 1;
  uint32_t u, v;
  std::memcpy(&u, a.Dos + 8, 4);
  std::memcpy(&v, b.Dos + 8, 4);
  if (u != v) return ByteSwap32(u) < ByteSwap32(v) ? -1 : 1;
  return 0;
#else
  return std::memcmp(a.Dos, b.Dos, sizeof a.Dos);
#endif
}

// Returns the one order of a folder's entries: DosOrder, then tieLess.
template <class TieLess>
auto DosThenTie(const TieLess& tieLess) {
  return [&tieLess](const ListedEntry& a, const ListedEntry& b) {
    int order = DosOrder(a, b);
    return order != 0 ? order < 0 : tieLess(a, b);
  };
}

// Sorts [first, last) as DosThenTie(tieLess) orders them: a byte of
// the Dos bytes at a time from depth on, each byte's entries swapped into
// their run in place, short runs and entries alike in all twelve bytes by
// comparison. No comparison sort's worst case, nor its calls per entry.
template <class TieLess>
void SortByDosBytes(ListedEntry* first, ListedEntry* last, size_t depth, const TieLess& tieLess) {
  constexpr ptrdiff_t kCompared = 48;
  constexpr size_t kKeyBytes = sizeof first->Dos;
  auto less = DosThenTie(tieLess);
  for (;;) {
    ptrdiff_t n = last - first;
    if (n <= kCompared) {
      std::sort(first, last, less);
      return;
    }
    if (depth == kKeyBytes) {
      std::sort(first, last, tieLess);
      return;
    }
    uint32_t count[256] = {};
    for (const ListedEntry* e = first; e != last; e++) count[uint8_t(e->Dos[depth])]++;
    if (count[uint8_t(first->Dos[depth])] == uint32_t(n)) {
      depth++;  // one byte for all: on to the next without a move
      continue;
    }
    size_t start[257];
    start[0] = 0;
    for (int b = 0; b < 256; b++) start[b + 1] = start[b] + count[b];
    SwapIntoRuns(
        start, 256, [first, depth](size_t i) { return size_t(uint8_t(first[i].Dos[depth])); },
        [first](size_t i, size_t j) { std::swap(first[i], first[j]); });
    // A zero byte ends the bytes kept: the rest are zeros too.
    std::sort(first, first + start[1], tieLess);
    for (int b = 1; b < 256; b++)
      if (count[b] > 1) SortByDosBytes(first + start[b], first + start[b + 1], depth + 1, tieLess);
    return;
  }
}

// Sorts [first, last) in DosThenTie(tieLess) order on threads: the ranges
// the parallel sort splits by that order are each sorted by SortByDosBytes
// in the same one, so the two cannot part.
template <class TieLess>
void SortEntries(ListedEntry* first, ListedEntry* last, int threads, const TieLess& tieLess) {
  SortInParallel(first, last, DosThenTie(tieLess), threads,
                 [&tieLess](ListedEntry* from, ListedEntry* to) { SortByDosBytes(from, to, 0, tieLess); });
}

// Who reads a folder: the walker's thread, or a worker reading ahead, which
// leaves every failure to the walker's own reading.
enum class ReadingThread : bool { Walker, Worker };

// Reads l's entries from folder (l's, open); false when the host could not
// start the read (no handle left for it: the listing would look empty), or
// on a worker when the folder was not read whole.
bool ReadEntries(Listing& l, HostHandle folder, ReadingThread thread) {
  NameReading r{&l, 0, false};
  HostStatus s = Files().ReadFolder(folder, TakeName, &r);
  if (thread == ReadingThread::Worker && (s != HostStatus::Ok || r.TooLong)) return false;
  if (s == HostStatus::NoHandles && CloseOtherFolders(&l)) {
    l.Names.clear();
    r = NameReading{&l, 0, false};
    s = Files().ReadFolder(folder, TakeName, &r);
  }
  // The read's buffer is an allocation like any other: without memory the
  // folder would silently drop out of the list.
  if (s == HostStatus::NoMemory) OutOfMemoryHalt(CodeOffset(DISKLIST_RETURN_ADDRESS()));
  // What was read stays listed; the folder is named as not read whole.
  if (s == HostStatus::ReadFailed || (s == HostStatus::Ok && r.TooLong))
    l.ReadError = DosReadFault;
  else if (s != HostStatus::Ok)
    return false;
  TrimLastBlock(l);

  // Exactly one entry per name, and one identity per entry that may be a folder.
  l.Entries.resize(r.Count);
  uint32_t slots = 0;
  size_t i = 0;
  for (size_t k = 0; k < l.Names.size(); k++) {
    const NameBlock& b = l.Names[k];
    for (uint32_t off = 0; off < b.Used;) {
      HostKind kind;
      std::string_view name = NameAt(b.Data.get() + off, &kind);
      ListedEntry& e = l.Entries[i++];
      std::memset(&e, 0, sizeof e);
      e.HostOff = uint32_t(k << 16 | off);
      e.Kind = kind;
      e.Dotted = !name.empty() && name[0] == '.';
      e.Slotted = kind == HostKind::Folder || kind == HostKind::Unknown;
      if (e.Slotted) slots++;
      // Until the names are made, the DOS name's bytes hold the host name's
      // first ones: most comparisons of the sort end there.
      std::memcpy(e.Dos, name.data(), name.size() < sizeof e.Dos ? name.size() : sizeof e.Dos);
      off += uint32_t(name.data() + name.size() - (b.Data.get() + off));
    }
  }
  // A big folder read by the walker is named and sorted on several threads
  // (a worker's reading is one of many already).
  int threads = thread == ReadingThread::Walker && l.Entries.size() >= kNamedInParts ? ThreadsFor(l.Host) : 1;
  const Listing& cl = l;
  ListedEntry* first = l.Entries.data();
  ListedEntry* last = first + l.Entries.size();
  auto hostBefore = [&cl](const ListedEntry& a, const ListedEntry& b) {
    return BytesBefore(NameAt(RecordAt(cl, a.HostOff), nullptr), NameAt(RecordAt(cl, b.HostOff), nullptr));
  };
  SortEntries(first, last, threads, hostBefore);
  DosNaming naming{uint32_t(l.Entries.size()), &l, NamingHost, NamingDos, NamingLink, NamingPrefetch};
  std::vector<uint8_t> aliased(l.Entries.size());
  struct Proposing {
    const DosNaming* Naming;
    uint8_t* Aliased;
    int Parts;
  } proposing{&naming, aliased.data(), threads};
  RunParts(
      threads,
      [](void* c, int part) {
        const Proposing& p = *static_cast<const Proposing*>(c);
        uint64_t count = p.Naming->Count;
        ProposeDosNames(*p.Naming, p.Aliased, uint32_t(count * uint64_t(part) / uint64_t(p.Parts)),
                        uint32_t(count * uint64_t(part + 1) / uint64_t(p.Parts)));
      },
      &proposing);
  SettleDosNamesInParts(naming, aliased.data(), threads);
  std::vector<uint8_t>().swap(aliased);
  // DOS names hold no zero byte: zero-padded, they sort as the names do.
  auto neverBefore = [](const ListedEntry&, const ListedEntry&) { return false; };
  SortEntries(first, last, threads, neverBefore);
  l.Identities.resize(slots);
  uint32_t slot = 0;
  for (ListedEntry& e : l.Entries) e.SizeOrSlot = e.Slotted ? slot++ : 0;
  return true;
}

// Reads the listing of the open folder (info its info); closes it and
// returns nullptr with status 4 when no handle is left for the read.
Listing* ReadOpened(const std::string& hostDir, HostHandle folder, const HostEntryInfo& info, int16_t& status) {
  Listing* l = new Listing;
  l->Host = hostDir;
  l->Readable = true;
  SetIdentity(*l, info);
  NoteFolder(l, folder);
  if (ReadEntries(*l, folder, ReadingThread::Walker)) return l;
  Destroy(l);
  status = DosTooManyOpenFiles;
  return nullptr;
}

// A listing with no entries: a folder that cannot be read, or one that is
// not the folder it should be (refused, read as nothing).
Listing* EmptyListing(const std::string& hostDir, int16_t readError) {
  Listing* l = new Listing;
  l->Host = hostDir;
  l->ReadError = readError;
  return l;
}

Listing* ReadListing(const std::string& hostDir, int16_t& status) {
  HostHandle folder = NoHostHandle;
  HostEntryInfo info;
  HostStatus s = OpenFolderRetrying(hostDir, nullptr, folder, info);
  if (s == HostStatus::Ok) return ReadOpened(hostDir, folder, info, status);
  if (s == HostStatus::NoHandles) {
    status = DosTooManyOpenFiles;
    return nullptr;
  }
  // A directory that exists but cannot be read has no entries.
  if (Files().InfoOf(hostDir, FollowLinks::Yes, info) == HostStatus::Ok && info.Kind == HostKind::Folder) {
    Listing* l = EmptyListing(hostDir, s == HostStatus::Denied ? DosAccessDenied : DosReadFault);
    SetIdentity(*l, info);
    return l;
  }
  status = DosPathNotFound;
  return nullptr;
}

// Reads the folder of parent's entry e through the parent's open folder: a
// link only when e is one, and only the very folder e listed.
Listing* ReadChildListing(Listing& parent, ListedEntry& e, const std::string& childHost, int16_t& status) {
  bool viaLink = e.Kind != HostKind::Folder;
  FollowLinks follow = viaLink ? FollowLinks::Yes : FollowLinks::No;
  std::string_view name = HostNameOf(parent, e);
  HostHandle pfd = ListingFolder(parent);
  if (pfd == NoHostHandle) {
    status = parent.Lost || !parent.Readable ? DosPathNotFound : DosTooManyOpenFiles;
    return nullptr;
  }
  HostHandle folder = NoHostHandle;
  HostEntryInfo info;
  HostStatus s = Files().OpenSubfolder(pfd, name, follow, folder, info);
  if (s == HostStatus::NoHandles && CloseOtherFolders(&parent)) s = Files().OpenSubfolder(pfd, name, follow, folder, info);
  int16_t refused = DosAccessDenied;  // a link or another folder in its place
  if (s == HostStatus::Ok) {
    // An entry with no identity is taken as it is found: one never looked
    // at, gone, or one a file when read and a folder when looked at.
    uint64_t dev = 0, ino = 0;
    if (viaLink || e.Gone || !EntryIdentityOf(parent, e, dev, ino) || (info.Device == dev && info.Node == ino)) {
      Listing* l = ReadOpened(childHost, folder, info, status);
      if (l) l->ViaLink = viaLink;
      return l;
    }
    Files().Close(folder);
  } else if (s != HostStatus::NotSame) {
    if (s != HostStatus::IsLink) refused = DosReadFault;
    if (s == HostStatus::NoHandles) {
      status = DosTooManyOpenFiles;
      return nullptr;
    }
    if (s == HostStatus::NotFound || s == HostStatus::PathNotFound) {
      status = DosPathNotFound;
      return nullptr;
    }
    bool unreadable = s == HostStatus::Denied && Files().InfoAt(pfd, name, follow, info) == HostStatus::Ok &&
                      info.Kind == HostKind::Folder;
    if (unreadable) {
      Listing* l = EmptyListing(childHost, DosAccessDenied);
      SetIdentity(*l, info);
      return l;
    }
  }
  // A link, or another folder, put where the listed folder was: what it
  // leads to is not listed under the folder's name.
  Listing* l = EmptyListing(childHost, refused);
  EntryIdentityOf(parent, e, l->Dev, l->Ino);
  l->SelfTime = e.Time;
  l->MtimeSec = -1;
  l->Racy = true;
  return l;
}

// Takes a reference on l, newly read for hostDir, and caches it.
Listing* TakeNew(Listing* l, const std::string& hostDir) {
  l->Cached = true;
  l->Refs = 1;
  g_held++;
  l->LastUse = ++g_useClock;
  g_cache[hostDir] = l;
  return l;
}

Listing* Take(Listing* l) {
  if (l->Refs++ == 0) g_held++;
  l->LastUse = ++g_useClock;
  return l;
}

}  // namespace

namespace {

// Local time is converted once per hour of host time: within an hour whose
// two ends lie the same wall-clock distance apart (no change of offset, no
// leap second), a time is the hour's start plus its seconds.
constexpr int64_t kHour = 3600;
constexpr size_t kHoursKept = 64;

struct LocalHour {
  int64_t Hour = INT64_MIN;  // host seconds / 3600, rounded down
  bool Known = false;        // the host could tell the hour's start
  bool Uniform = false;
  HostDateTime Start{};
};
// One per thread: the read-ahead's workers pack times too.
thread_local LocalHour g_hours[kHoursKept];

int64_t DaysOfCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

int64_t WallSeconds(const HostDateTime& t) {
  return DaysOfCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * kHour + t.Minute * 60 + t.Second;
}

bool CachedLocalTime(int64_t sec, HostDateTime& t) {
  int64_t hour = sec >= 0 ? sec / kHour : -((-sec + kHour - 1) / kHour);
  LocalHour& h = g_hours[size_t(uint64_t(hour) % kHoursKept)];
  if (h.Hour != hour) {
    h.Hour = hour;
    HostDateTime end{};
    h.Known = HostLocalTime(hour * kHour, h.Start);
    h.Uniform = h.Known && HostLocalTime(hour * kHour + kHour - 1, end) &&
                WallSeconds(end) - WallSeconds(h.Start) == kHour - 1;
  }
  if (!h.Uniform) return HostLocalTime(sec, t);
  int64_t into = h.Start.Minute * 60 + h.Start.Second + (sec - hour * kHour);
  int64_t wallHour = h.Start.Hour + into / kHour;
  if (wallHour > 23) return HostLocalTime(sec, t);  // the next day: its date is the host's to tell
  t = h.Start;
  t.Hour = uint16_t(wallHour);
  t.Minute = uint16_t(into % kHour / 60);
  t.Second = uint16_t(into % 60);
  return true;
}

}  // namespace

namespace {

// The second packed last on this thread: the entries of a folder often
// share their time.
struct PackedSecond {
  bool Known = false;
  int64_t Sec = 0;
  uint32_t Packed = 0;
};
thread_local PackedSecond g_lastPacked;

uint32_t PackLocalTime(int64_t sec) {
  constexpr uint32_t kFirst = 0x00210000u;  // 01-01-1980 00:00:00
  constexpr uint32_t kLast = 0xFF9FBF7Du;   // 31-12-2107 23:59:58
  HostDateTime t;
  if (!CachedLocalTime(sec, t)) return sec < 0 ? kFirst : kLast;
  if (t.Year < 1980) return kFirst;
  if (t.Year > 2107) return kLast;
  return PackDateTime(DateTimeFields{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second});
}

}  // namespace

uint32_t PackHostTime(int64_t sec) {
  PackedSecond& last = g_lastPacked;
  if (!last.Known || last.Sec != sec) last = PackedSecond{true, sec, PackLocalTime(sec)};
  return last.Packed;
}

Listing* AcquireListing(const std::string& hostDir, int16_t& status) {
  status = 0;
  auto it = g_cache.find(hostDir);
  if (it != g_cache.end()) {
    Listing* l = it->second;
    // A running search holds its snapshot: every pass sees that one reading.
    if (l->Refs > 0) return Take(l);
    HostEntryInfo info;
    if (Files().InfoOf(hostDir, FollowLinks::Yes, info) != HostStatus::Ok || info.Kind != HostKind::Folder) {
      Uncache(l);
      status = DosPathNotFound;
      return nullptr;
    }
    // A racy listing is read again, so a file made since is seen.
    if (SameIdentity(*l, info) && !l->Racy) return Take(l);
    Uncache(l);
  }
  Listing* l = ReadListing(hostDir, status);
  if (!l) return nullptr;
  return TakeNew(l, hostDir);
}

Listing* AcquireChildListing(Listing& parent, ListedEntry& e, const std::string& childHost, int16_t& status) {
  status = 0;
  AwaitAheadEntry(parent, e);
  auto it = g_cache.find(childHost);
  if (it != g_cache.end()) {
    Listing* l = it->second;
    if (l->Refs > 0) return Take(l);
    HostEntryInfo info;
    HostHandle pfd = ListingFolder(parent);
    FollowLinks follow = e.Kind == HostKind::Folder ? FollowLinks::No : FollowLinks::Yes;
    if (pfd != NoHostHandle && Files().InfoAt(pfd, HostNameOf(parent, e), follow, info) == HostStatus::Ok &&
        info.Kind == HostKind::Folder && SameIdentity(*l, info) && !l->Racy)
      return Take(l);
    Uncache(l);
  }
  // A folder the read-ahead has read: the very folder e lists, read once.
  AheadPlace place;
  uint64_t dev = 0, ino = 0;
  if (e.Kind == HostKind::Folder && !e.Gone && EntryIdentityOf(parent, e, dev, ino)) {
    HostHandle folder = NoHostHandle;
    if (Listing* ahead = TakeReadAhead(parent, e, childHost, dev, ino, place, folder)) {
      // The walk keeps a folder it goes into open as it would its own
      // reading: one its worker no longer holds is opened here, and taken
      // only while it stands there. One with no folders in it needs none:
      // its entries are all looked at.
      if (folder == NoHostHandle && !MayHoldFolders(*ahead)) return TakeNew(ahead, childHost);
      HostEntryInfo info;
      if (folder == NoHostHandle) {
        HostHandle pfd = ListingFolder(parent);
        if (pfd != NoHostHandle &&
            Files().OpenSubfolder(pfd, HostNameOf(parent, e), FollowLinks::No, folder, info) == HostStatus::Ok &&
            (info.Device != dev || info.Node != ino)) {
          Files().Close(folder);
          folder = NoHostHandle;
        }
      }
      if (folder != NoHostHandle) {
        NoteFolder(ahead, folder);
        return TakeNew(ahead, childHost);
      }
      Destroy(ahead);
    }
  }
  Listing* l = ReadChildListing(parent, e, childHost, status);
  if (!l) return nullptr;
  TakeNew(l, childHost);
  NoteOwnReading(*l, place);
  return l;
}

int16_t ListingLoss(const Listing& l) {
  if (l.Lost) return DosPathNotFound;
  return l.NoHandleLeft ? DosTooManyOpenFiles : DosOk;
}

bool MayHoldFolders(const Listing& l) {
  for (const ListedEntry& e : l.Entries)
    if (e.Kind == HostKind::Folder || e.Kind == HostKind::Unknown) return true;
  return false;
}

size_t FolderHandleBudget() {
  static const size_t budget = size_t(std::max(kLeastFoldersKept, std::min(HostHandleLimit() / 4, kMostFoldersKept)));
  return budget;
}

size_t ListingBytes(const Listing& l) {
  // Every name block but the last is whole; the last is cut to its names.
  size_t names = l.Names.empty() ? 0 : (l.Names.size() - 1) * kNameBlockBytes + std::max<uint32_t>(l.Names.back().Used, 1);
  return sizeof(Listing) + (l.Host.size() > 15 ? l.Host.capacity() + 1 : 0) +
         l.Entries.capacity() * sizeof(ListedEntry) + l.Identities.capacity() * sizeof(EntryIdentity) +
         l.BigSizes.capacity() * sizeof(int64_t) + l.Names.capacity() * sizeof(NameBlock) + names;
}

bool ListingHeld(const std::string& hostDir) {
  auto it = g_cache.find(hostDir);
  return it != g_cache.end() && it->second->Refs > 0;
}

Listing* RetainListing(Listing* l) { return Take(l); }

bool HeldListingTime(const std::string& hostDir, uint32_t& time) {
  auto it = g_cache.find(hostDir);
  if (it == g_cache.end() || it->second->Refs == 0) return false;
  time = it->second->SelfTime;
  return true;
}

void ReleaseListing(Listing* l) {
  if (!l) return;
  l->Refs--;
  if (l->Refs > 0) return;
  g_held--;
  if (!l->Cached) {
    Destroy(l);
    return;
  }
  TrimIdle();
}

bool AnyListingHeld() { return g_held > 0; }

void StartSearchRound(Listing* l, uint16_t mask) {
  bool wantsDirs = (mask & AttrDirectory) != 0;
  if (g_lastRound != l || g_lastWantedDirs || !wantsDirs) {
    if (l->Round + 1 < AheadRound) {
      l->Round++;
    } else {
      // The entries' rounds have 23 bits: once the listing's run out, every
      // entry is looked at anew from the first round on.
      WithdrawAheadEntries(*l);
      for (ListedEntry& e : l->Entries)
        if (e.StatRound != AheadRound) e.StatRound = 0;
      l->Round = 1;
    }
  }
  g_lastRound = l;
  g_lastWantedDirs = wantsDirs;
}

ListedEntry* FindDosEntry(Listing& l, std::string_view dos) {
  auto it = std::lower_bound(l.Entries.begin(), l.Entries.end(), dos,
                             [](const ListedEntry& e, std::string_view d) { return DosNameOf(e) < d; });
  if (it == l.Entries.end() || DosNameOf(*it) != dos) return nullptr;
  return &*it;
}

std::string_view HostNameOf(const Listing& l, const ListedEntry& e) {
  return NameAt(RecordAt(l, e.HostOff), nullptr);
}

uint8_t EntryAttr(const ListedEntry& e) {
  uint8_t attr = TypeBits(e.Kind);
  if (e.Dotted) attr |= AttrHidden;
  if (e.ReadOnly) attr |= AttrReadOnly;
  if (e.HostHidden) attr |= AttrHidden;
  if (e.HostSystem) attr |= AttrSystem;
  return attr;
}

int64_t EntrySize(const Listing& l, const ListedEntry& e) {
  if (e.Slotted) return l.Identities[e.SizeOrSlot].Size;
  if (!e.Big) return int64_t(e.SizeOrSlot);
  std::lock_guard<std::mutex> lock(const_cast<Listing&>(l).BigSizesLock);
  return l.BigSizes[e.SizeOrSlot];
}

bool EntryIdentityOf(const Listing& l, const ListedEntry& e, uint64_t& dev, uint64_t& ino) {
  if (!e.Slotted || e.StatRound == 0) return false;
  const EntryIdentity& id = l.Identities[e.SizeOrSlot];
  dev = id.Dev;
  ino = id.Ino;
  return true;
}

uint8_t FilterBits(Listing& l, ListedEntry& e) {
  AwaitAheadEntry(l, e);
  if (e.Kind == HostKind::Unknown) FillEntryStat(l, e);
  uint8_t bits = TypeBits(e.Kind) & (AttrDirectory | AttrSystem);
  if (e.Dotted) bits |= AttrHidden;
  return bits;
}

namespace {

// Sets e's attributes, time, size and identity (when it has a slot) from info.
void SetEntryInfo(Listing& l, ListedEntry& e, const HostEntryInfo& info) {
  e.Gone = false;
  e.Kind = info.Kind == HostKind::Unknown ? HostKind::Other : info.Kind;
  e.ReadOnly = !info.OwnerMayWrite;
  e.HostHidden = info.Hidden;
  e.HostSystem = info.System;
  e.Time = PackHostTime(info.ModifiedSec);
  if (e.Slotted) {
    l.Identities[e.SizeOrSlot] = EntryIdentity{info.Size, info.Device, info.Node};
  } else if (info.Size >= 0 && info.Size <= int64_t(UINT32_MAX)) {
    e.SizeOrSlot = uint32_t(info.Size);
    e.Big = false;
  } else {
    // Looked at again, it keeps its place there.
    std::lock_guard<std::mutex> lock(l.BigSizesLock);
    if (!e.Big) {
      e.SizeOrSlot = uint32_t(l.BigSizes.size());
      l.BigSizes.push_back(0);
      e.Big = true;
    }
    l.BigSizes[e.SizeOrSlot] = info.Size;
  }
}

}  // namespace

bool FillEntryStat(Listing& l, ListedEntry& e) {
  AwaitAheadEntry(l, e);
  // What a worker looked at ahead is this round's look.
  if (e.StatRound == AheadRound) e.StatRound = l.Round;
  if (e.StatRound == l.Round) return !e.Gone;
  uint32_t before = e.StatRound;
  e.StatRound = l.Round;
  std::string_view name = HostNameOf(l, e);
  HostEntryInfo info;
  HostHandle folder = ListingFolder(l);
  if (folder == NoHostHandle) {
    // Not gone, not looked at: the folder is (ListingLoss tells why).
    e.StatRound = before;
    return false;
  }
  if (Files().InfoAt(folder, name, FollowLinks::No, info) != HostStatus::Ok) {
    e.Gone = true;
    return false;
  }
  SetEntryInfo(l, e, info);
  return true;
}

void StatEntryAhead(Listing& l, ListedEntry& e, HostHandle folder) {
  std::string_view name = HostNameOf(l, e);
  HostEntryInfo info;
  if (Files().InfoAt(folder, name, FollowLinks::No, info) == HostStatus::Ok)
    SetEntryInfo(l, e, info);
  else
    e.Gone = true;
  e.StatRound = AheadRound;
}

namespace {

// Returns the name of the open folder's file system when it holds no files
// of a disk, else nullptr.
const char* PseudoFileSystemOf(HostHandle folder) {
  const char* pseudo = nullptr;
  if (Files().FileSystemOf && Files().FileSystemOf(folder, pseudo) != HostStatus::Ok) return nullptr;
  return pseudo;
}

}  // namespace

const char* PseudoMountAt(Listing& l, ListedEntry& e) {
  uint64_t dev = 0, ino = 0;
  // Only a folder on another device than its parent's is a mount point.
  if (e.Kind != HostKind::Folder || e.Gone || !EntryIdentityOf(l, e, dev, ino) || dev == l.Dev) return nullptr;
  HostHandle pfd = ListingFolder(l);
  if (pfd == NoHostHandle) return nullptr;
  HostHandle folder = NoHostHandle;
  HostEntryInfo info;
  if (Files().OpenSubfolder(pfd, HostNameOf(l, e), FollowLinks::No, folder, info) != HostStatus::Ok) return nullptr;
  const char* pseudo = PseudoFileSystemOf(folder);
  Files().Close(folder);
  return pseudo;
}

Listing* ReadListingAhead(const std::string& hostDir, uint64_t parentDev, HostHandle& folder) {
  HostEntryInfo info;
  folder = NoHostHandle;
  if (Files().OpenFolder(hostDir, folder, info) != HostStatus::Ok) return nullptr;
  if (info.Device != parentDev && PseudoFileSystemOf(folder)) {
    Files().Close(folder);
    folder = NoHostHandle;
    return nullptr;
  }
  Listing* l = new Listing;
  l->Host = hostDir;
  l->Readable = true;
  SetIdentity(*l, info);
  if (ReadEntries(*l, folder, ReadingThread::Worker) && l->ReadError == 0) return l;
  delete l;
  Files().Close(folder);
  folder = NoHostHandle;
  return nullptr;
}

HostHandle OpenListingFolderAgain(Listing& l) {
  if (!l.Readable || l.Lost) return NoHostHandle;
  HostHandle folder = NoHostHandle;
  HostEntryInfo info;
  if (OpenAgain(l, folder, info) != HostStatus::Ok) return NoHostHandle;
  if (info.Device != l.Dev || info.Node != l.Ino) {
    Files().Close(folder);
    return NoHostHandle;
  }
  return folder;
}

bool EntryIsDirectory(Listing& l, ListedEntry& e) {
  AwaitAheadEntry(l, e);
  if (e.Kind == HostKind::Unknown) FillEntryStat(l, e);
  if (e.Kind == HostKind::Folder) return true;
  HostHandle folder = e.Kind == HostKind::File ? NoHostHandle : ListingFolder(l);
  if (folder == NoHostHandle) return false;
  HostEntryInfo info;
  return Files().InfoAt(folder, HostNameOf(l, e), FollowLinks::Yes, info) == HostStatus::Ok &&
         info.Kind == HostKind::Folder;
}

void ForgetListing(const std::string& hostDir) {
  auto it = g_cache.find(hostDir);
  if (it != g_cache.end()) Uncache(it->second);
}

void ForgetAllListings() {
  while (!g_cache.empty()) Uncache(g_cache.begin()->second);
  g_lastRound = nullptr;
}
