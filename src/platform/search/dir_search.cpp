#include "platform/search/dir_search.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/listing/dir_listing.h"
#include "platform/runtime/dos_codes.h"
#include "platform/names/dos_names.h"
#include "platform/paths/drive_map.h"
#include "platform/paths/path_resolve.h"
#include "platform/listing/read_ahead.h"
#include "platform/runtime/runtime.h"

namespace {

// One running search. The record's Reserved bytes name its slot and the
// slot's generation, so a stale or copied record cannot touch another search.
struct SearchSlot {
  Listing* L = nullptr;
  int32_t Pos = 0;          // -2 ".", -1 "..", then the listing's entries
  uint16_t Mask = 0;
  bool AllNames = false;
  NameFields Fields;
  std::string ParentHost;   // for the time of ".."
  std::string Dir;          // the folder as the pattern named it, when absolute
  std::string Host;
  bool Root = false;
  uint32_t Gen = 0;
  bool InUse = false;
};

std::vector<SearchSlot> g_slots;
std::vector<uint32_t> g_freeSlots;
uint32_t g_genClock = 0;

constexpr uint8_t kMagic0 = 0xD1, kMagic1 = 0x5C;
constexpr uint8_t kHostBits = AttrHidden | AttrSystem | AttrDirectory;

void MarkEnded(FindRecord& r) { std::memset(r.Reserved, 0, sizeof r.Reserved); }

void MarkRunning(FindRecord& r, uint32_t slot, uint32_t gen) {
  MarkEnded(r);
  r.Reserved[0] = kMagic0;
  r.Reserved[1] = kMagic1;
  std::memcpy(r.Reserved + 2, &slot, 4);
  std::memcpy(r.Reserved + 6, &gen, 4);
}

SearchSlot* SlotOf(const FindRecord& r) {
  if (r.Reserved[0] != kMagic0 || r.Reserved[1] != kMagic1) return nullptr;
  uint32_t slot, gen;
  std::memcpy(&slot, r.Reserved + 2, 4);
  std::memcpy(&gen, r.Reserved + 6, 4);
  if (slot >= g_slots.size() || !g_slots[slot].InUse || g_slots[slot].Gen != gen) return nullptr;
  return &g_slots[slot];
}

void FreeSlot(SearchSlot* s) {
  ReleaseListing(s->L);
  s->L = nullptr;
  s->InUse = false;
  s->ParentHost.clear();
  s->Dir.clear();
  g_freeSlots.push_back(uint32_t(s - g_slots.data()));
}

bool WantsName(const SearchSlot& s, std::string_view dos) { return s.AllNames || MatchesFields(s.Fields, dos); }

uint32_t TimeOfHostDir(const std::string& host, uint32_t fallback) {
  // A parent a search holds (a walk's) shows its one reading, as its own "." does.
  uint32_t held = 0;
  if (!host.empty() && HeldListingTime(host, held)) return held;
  HostEntryInfo info;
  if (host.empty() || Files().InfoOf(host, FollowLinks::Yes, info) != HostStatus::Ok) return fallback;
  return PackHostTime(info.ModifiedSec);
}

void FillDot(FindRecord& r, const char* name, uint32_t time) {
  r.Attr = AttrDirectory;
  r.Time = time;
  r.Size = 0;
  r.Name = name;
}

// Fills r with the search's next entry. Returns 0, or 18 at the end.
int16_t Step(SearchSlot& s, FindRecord& r) {
  Listing& l = *s.L;
  bool dirsWanted = (s.Mask & AttrDirectory) != 0;
  if (s.Pos == -2) {
    s.Pos = -1;
    if (dirsWanted && WantsName(s, ".")) {
      FillDot(r, ".", l.SelfTime);
      return 0;
    }
  }
  if (s.Pos == -1) {
    s.Pos = 0;
    if (dirsWanted && WantsName(s, "..")) {
      FillDot(r, "..", TimeOfHostDir(s.ParentHost, l.SelfTime));
      return 0;
    }
  }
  while (size_t(s.Pos) < l.Entries.size()) {
    if (size_t(s.Pos) + HostNamesAhead < l.Entries.size()) PrefetchHostName(l, l.Entries[size_t(s.Pos) + HostNamesAhead]);
    ListedEntry& e = l.Entries[size_t(s.Pos++)];
    std::string_view dos = DosNameOf(e);
    if (!WantsName(s, dos)) continue;
    if (FilterBits(l, e) & ~s.Mask) continue;
    if (!FillEntryStat(l, e)) {
      if (int16_t loss = ListingLoss(l)) {
        // The folder itself went: what is left of it cannot be listed.
        r.FolderError = loss;
        s.Pos = int32_t(l.Entries.size());
        return DosNoMoreFiles;
      }
      // A folder the reading showed and that has gone since is handed over
      // all the same: the walk that goes into it finds it gone and says so.
      if (!dirsWanted || e.Kind != HostKind::Folder) continue;
      r.Attr = AttrDirectory;
      r.Time = e.Time;
      r.Size = 0;
      r.Name.Assign(dos);
      return 0;
    }
    uint8_t attr = EntryAttr(e);
    if (attr & kHostBits & ~s.Mask) continue;  // the type changed since the directory was read
    r.Attr = attr;
    r.Time = e.Time;
    r.Size = EntrySize(l, e);
    r.Name.Assign(dos);
    return 0;
  }
  return DosNoMoreFiles;
}

int16_t StepOrEnd(SearchSlot* s, FindRecord& r) {
  int16_t status = Step(*s, r);
  if (status != 0) {
    FreeSlot(s);
    MarkEnded(r);
  }
  return status;
}

}  // namespace

int16_t FindFirstEntry(std::string_view pattern, uint16_t attr, FindRecord& r) {
  PollSignals();
  MarkEnded(r);
  r.FolderError = 0;
  if (pattern.size() > kMostPathChars) pattern = pattern.substr(0, kMostPathChars);
  size_t cut = pattern.find_last_of("\\/:");
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string_view names = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);

  // A folder another running search holds by the same absolute path is
  // that search's listing: the walker's three passes over a folder resolve
  // its path once.
  Listing* l = nullptr;
  std::string host;
  bool root = false;
  bool absolute = dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
  if (absolute)
    for (const SearchSlot& o : g_slots)
      if (o.InUse && o.Dir == dir) {
        l = RetainListing(o.L);
        host = o.Host;
        root = o.Root;
        break;
      }
  if (!l) {
    DosLocation loc;
    if (ParseDosLocation(dir, loc) != 0) return DosPathNotFound;
    int16_t status = 0;
    l = AcquireDosDirectory(loc, loc.Typed.size(), host, status);
    if (!l) {
      r.FolderError = status == DosTooManyOpenFiles ? DosTooManyOpenFiles : DosOk;
      return DosPathNotFound;
    }
    root = loc.Typed.empty();
  }
  r.FolderError = l->ReadError;
  StartSearchRound(l, attr);

  uint32_t index;
  if (!g_freeSlots.empty()) {
    index = g_freeSlots.back();
    g_freeSlots.pop_back();
  } else {
    index = uint32_t(g_slots.size());
    g_slots.emplace_back();
  }
  SearchSlot& s = g_slots[index];
  s.L = l;
  s.InUse = true;
  s.Gen = ++g_genClock;
  s.Mask = attr;
  s.Fields = PatternFields(names);
  s.AllNames = std::memcmp(s.Fields.Field, "???????????", 11) == 0;
  s.Pos = root ? 0 : -2;  // a root has no "." and ".."
  s.Root = root;
  s.Host = host;
  if (absolute) s.Dir.assign(dir);
  s.ParentHost.clear();
  if (!root) {
    size_t slash = host.rfind('/');
    s.ParentHost = slash == 0 ? "/" : host.substr(0, slash);
  }
  MarkRunning(r, index, s.Gen);
  return StepOrEnd(&s, r);
}

int16_t FindNextEntry(FindRecord& r) {
  PollSignals();
  SearchSlot* s = SlotOf(r);
  if (!s) return DosNoMoreFiles;
  return StepOrEnd(s, r);
}

void EndSearch(FindRecord& r) {
  if (SearchSlot* s = SlotOf(r)) FreeSlot(s);
  MarkEnded(r);
}

bool SearchedFolderIdentity(const FindRecord& r, uint64_t& dev, uint64_t& ino) {
  SearchSlot* s = SlotOf(r);
  if (!s || !s->L->Readable) return false;
  dev = s->L->Dev;
  ino = s->L->Ino;
  return true;
}

const char* PseudoMountOfEntry(const FindRecord& r) {
  SearchSlot* s = SlotOf(r);
  if (!s || s->Pos <= 0) return nullptr;  // "." and ".." are no mount points of their own
  return PseudoMountAt(*s->L, s->L->Entries[size_t(s->Pos - 1)]);
}

void StartTreeReadAhead(const FindRecord& r, int dosLen) {
  if (SearchSlot* s = SlotOf(r)) BeginReadAhead(*s->L, dosLen);
}

void StopTreeReadAhead() { EndReadAhead(); }

bool RegularFileOfSearch(const FindRecord& r, std::string& host) {
  SearchSlot* s = SlotOf(r);
  if (!s || s->Pos <= 0 || size_t(s->Pos) > s->L->Entries.size()) return false;
  const ListedEntry& e = s->L->Entries[size_t(s->Pos - 1)];
  if (e.Kind != HostKind::File || e.Gone) return false;
  host = JoinHost(s->L->Host, HostNameOf(*s->L, e));
  return true;
}
