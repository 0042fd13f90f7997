#include "compare/older_index.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "compare/line_fields.h"
#include "platform/compiler.h"
#include "lists/line_source.h"
#include "text/short_str.h"

namespace {

// One entry of a larger group with its place in the list, for the sort.
struct Placed {
  OlderEntry Entry;
  uint32_t Place;
};

bool PlacedBefore(const Placed& a, const Placed& b) {
  if (a.Entry.Time != b.Entry.Time) return a.Entry.Time < b.Entry.Time;
  if (a.Entry.Size != b.Entry.Size) return a.Entry.Size < b.Entry.Size;
  return a.Place < b.Place;
}

// Orders the n entries at b (in list order) by Time, Size and place, and
// appends for each where the earliest of it and those after it lies.
void SortGroup(OlderEntry* b, uint32_t* ordinals, uint32_t* hashRefs, uint32_t n, std::vector<uint32_t>& earliest) {
  std::vector<Placed> placed(n);
  for (uint32_t i = 0; i < n; i++) placed[i] = Placed{b[i], i};
  std::sort(placed.begin(), placed.end(), PlacedBefore);
  size_t run = earliest.size();
  earliest.resize(run + n);
  uint32_t best = n - 1;
  std::vector<uint32_t> listed;
  if (ordinals) listed.assign(ordinals, ordinals + n);
  std::vector<uint32_t> refs;
  if (hashRefs) refs.assign(hashRefs, hashRefs + n);
  for (uint32_t i = n; i-- > 0;) {
    b[i] = placed[i].Entry;
    if (ordinals) ordinals[i] = listed[placed[i].Place];
    if (hashRefs) hashRefs[i] = refs[placed[i].Place];
    if (placed[i].Place < placed[best].Place) best = i;
    earliest[run + i] = best;
  }
}

// The gone walk reads a word per entry in order and the name where the list holds it.
uint64_t NamePlace(std::string_view name) { return PackView(name); }
std::string_view NameAtPlace(uint64_t place) { return UnpackView(place); }

template <class Lines>
int16_t BuildFrom(Lines lines, OlderIndex& index, GoneMarking marks, const NameTable* skip,
                  const IndexFilter* filter) {
  bool marking = marks == WithGoneMarks;
  bool skipping = marking && skip && !skip->Keys.empty();
  index.DirText.assign(1, 0);
  int32_t count = lines.Count;
  size_t expected = count > 0 ? size_t(count) : 0;
  // Names repeat in a file list: room for a quarter of its lines as
  // distinct names is the usual need, and the table grows past it, so it
  // ends sized to the names rather than to the lines.
  ReserveNames(index.Names, expected / 4);

  // Pass 1: every file entry of the older list in list order, with its group.
  // Entries wait in small batches so that their table slots are fetched
  // together instead of one cache miss after another.
  std::vector<OlderEntry> found;
  std::vector<uint32_t> groupOf;
  if (marking) index.NameInListOrder.reserve(expected);
  std::vector<uint32_t> groupSize;  // by group
  found.reserve(expected);
  groupOf.reserve(expected);
  struct Pending {
    std::string_view Name;
    uint32_t Hash;
    bool Skipped;
    uint32_t Ordinal;
    uint32_t HashRef;
    OlderEntry Entry;
  };
  std::vector<uint32_t> hashRefOf;  // in list order, once some entry has a hash
  bool hashed = false;
  bool ordinals = filter && filter->Ordinals == WithGoneMarks;
  std::vector<uint32_t> ordinalOf;
  uint32_t ordinal = 0;
  constexpr int BatchSize = 32;
  Pending pending[BatchSize];
  int held = 0;
  auto flush = [&]() {
    // A name met before needs its slot read: asked for once its tags are in.
    for (int k = 0; k < held; k++) PrefetchTaggedSlot(index.Names, pending[k].Hash);
    for (int k = 0; k < held; k++) {
      const Pending& p = pending[k];
      uint32_t g = InternHashedName(index.Names, p.Name, p.Hash);
      if (g == groupSize.size()) groupSize.push_back(0);
      groupSize[g]++;
      if (marking && (index.DirRuns.empty() || index.DirRuns.back().Dir != p.Entry.Dir))
        index.DirRuns.push_back(DirRun{uint32_t(groupOf.size()), p.Entry.Dir});
      if (marking) index.NameInListOrder.push_back(NamePlace(p.Name));
      groupOf.push_back(p.Skipped ? g | SkippedEntry : g);
      found.push_back(p.Entry);
      if (ordinals) ordinalOf.push_back(p.Ordinal);
      if (p.HashRef && !hashed) {
        hashed = true;
        hashRefOf.assign(found.size() - 1, 0);
      }
      if (hashed) hashRefOf.push_back(p.HashRef);
    }
    held = 0;
  };
  uint32_t dir = 0;
  for (int32_t j = 1; j <= count; j++) {
    std::string_view line;
    if (!lines.Next(line)) return ListRingShort;
    LineWords w = SplitListLine(line);
    std::string_view name = CutText(w.Word[0], MaxListName);
    if (name.empty()) continue;
    std::string_view word = name;
    if (name.back() == '\\') {
      dir = KeepDir(index.DirText, dir, CutText(name, MaxListDir));
      continue;
    }
    Str67 d;
    Str12 part;
    if (SplitDriveLetterWord(name, d, part)) {
      dir = KeepDir(index.DirText, dir, d.View());
      std::string_view p = part.View();
      if (name.size() >= p.size() && name.substr(name.size() - p.size()) == p)
        name = name.substr(name.size() - p.size());
      else
        name = KeepName(index.Arena, p);
    }
    uint32_t at = ordinal++;
    if (filter && (filter->State[at] & filter->Mask) != filter->Keep) continue;
    Pending& p = pending[held++];
    p.Ordinal = at;
    p.Name = name;
    p.Hash = HashName(name);
    p.Skipped = skipping && FindName(*skip, word) != NoName;
    p.Entry = OlderEntry{SizeOfText(w.Word[1]), DateTimeOfWords(w.Word[2], w.Word[3]), dir};
    p.HashRef = 0;
    ListDigest digest;
    if (HashWordOf(line, w, digest)) {
      index.Digests.push_back(digest);
      p.HashRef = uint32_t(index.Digests.size());
    }
    PrefetchNameTag(index.Names, p.Hash);
    if (held == BatchSize) flush();
  }
  flush();

  // Pass 2: the entries grouped by name (list order kept), the slots told
  // where their groups lie, and each larger group ordered by date-time, size
  // and place for the searches.
  size_t groups = groupSize.size();
  std::vector<uint32_t> start(groups + 1, 0);
  for (size_t g = 0; g < groups; g++) start[g + 1] = start[g] + groupSize[g];
  std::vector<uint32_t>().swap(groupSize);
  index.Entries.resize(found.size());
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    if (ordinals) index.Ordinals.resize(found.size());
    if (hashed) index.HashRef.resize(found.size());
    for (size_t i = 0; i < found.size(); i++) {
      uint32_t to = next[groupOf[i] & ~SkippedEntry]++;
      index.Entries[to] = found[i];
      if (ordinals) index.Ordinals[to] = ordinalOf[i];
      if (hashed) index.HashRef[to] = hashRefOf[i];
    }
    std::vector<uint32_t>().swap(ordinalOf);
    std::vector<uint32_t>().swap(hashRefOf);
  }
  std::vector<OlderEntry>().swap(found);
  if (marking)
    index.GroupInListOrder = std::move(groupOf);
  else
    std::vector<uint32_t>().swap(groupOf);
  for (NameSlot& v : index.Names.Slots) {
    if (v.Id1 == 0) continue;
    v.First = start[v.Id1 - 1];
    v.Count = start[v.Id1] - start[v.Id1 - 1];
  }
  for (size_t g = 0; g < groups; g++) {
    uint32_t n = start[g + 1] - start[g];
    if (n <= SmallGroup) continue;
    index.Sorted.push_back(SortedGroup{uint32_t(g), uint32_t(index.EarliestFrom.size())});
    SortGroup(index.Entries.data() + start[g], ordinals ? index.Ordinals.data() + start[g] : nullptr,
              index.HashRef.empty() ? nullptr : index.HashRef.data() + start[g], n, index.EarliestFrom);
  }
  if (marking) index.Found.assign(groups, 0);
  return 0;
}

}  // namespace

int16_t BuildOlderIndex(ItemList* older, OlderIndex& index, GoneMarking marks, const NameTable* skip,
                        const IndexFilter* filter) {
  return BuildFrom(LinesOf(older), index, marks, skip, filter);
}

int16_t BuildOlderIndex(const LineStore& older, OlderIndex& index, GoneMarking marks, const NameTable* skip,
                        const IndexFilter* filter) {
  return BuildFrom(LinesOf(older), index, marks, skip, filter);
}

namespace {

// The gone walk: the next older entry in list order whose name no newer
// entry had and no skip list names, from at on; n when there is none.
size_t NextGone(const OlderIndex& index, size_t at) {
  // The marks of the groups are asked for this many entries ahead.
  constexpr size_t MarkAhead = 32;
  const uint32_t* group = index.GroupInListOrder.data();
  const uint8_t* found = index.Found.data();
  size_t n = index.GroupInListOrder.size();
  auto gone = [&](size_t k) { return !(group[k] & SkippedEntry) && !found[group[k]]; };
  size_t k = at;
  for (; k + MarkAhead < n; k++) {
    uint32_t ahead = group[k + MarkAhead] & ~SkippedEntry;
    PrefetchRead(&found[ahead]);
    if (gone(k)) return k;
  }
  for (; k < n; k++)
    if (gone(k)) return k;
  return n;
}

// AppendGoneEntries' walk, the pieces of each line handed to put.
template <class Put>
int32_t PutGoneEntries(const OlderIndex& index, Put put) {
  GoneWalk walk{&index};
  std::string_view parts[2];
  size_t n = 0;
  int32_t lines = 0;
  while (NextGoneEntry(walk, parts, n)) {
    put(parts);
    lines++;
  }
  return lines;
}

}  // namespace

bool NextGoneEntry(GoneWalk& walk, std::string_view* parts, size_t& n) {
  const OlderIndex& index = *walk.Index;
  size_t k = NextGone(index, walk.At);
  walk.At = k + 1;
  if (k >= index.GroupInListOrder.size()) {
    walk.At = k;
    return false;
  }
  while (walk.Run + 1 < index.DirRuns.size() && index.DirRuns[walk.Run + 1].From <= k) walk.Run++;
  parts[0] = OlderDir(index, index.DirRuns[walk.Run].Dir);
  parts[1] = NameAtPlace(index.NameInListOrder[k]);
  n = 2;
  walk.Lines++;
  return true;
}

int32_t AppendGoneEntries(const OlderIndex& index, ItemList* gone) {
  return PutGoneEntries(index, [gone](const std::string_view* parts) {
    Str255 line(parts[0]);
    line.Append(parts[1]);
    AppendString(gone, line);
  });
}

int32_t AppendGoneEntries(const OlderIndex& index, LineStore& gone) {
  return PutGoneEntries(index, [&gone](const std::string_view* parts) { AppendJoined(gone, parts, 2); });
}

namespace {

// Whether older entry x is identical with a newer one of its size and
// date-time: where both carry a hash, only when the hashes are equal.
bool SameContent(const OlderIndex& index, const OlderEntry* x, const ListDigest* digest) {
  if (!digest) return true;
  const ListDigest* own = OlderDigest(index, x);
  return !own || *own == *digest;
}

// The first entry from found to last of the same size and date-time as
// found (the first of them) whose content is the newer one's; found, a
// candidate, when none is.
OlderMatch WithContent(const OlderIndex& index, const OlderEntry* found, const OlderEntry* last,
                       const ListDigest* digest) {
  for (const OlderEntry* x = found; x != last; x++)
    if (x->Time == found->Time && x->Size == found->Size && SameContent(index, x, digest))
      return OlderMatch{IdenticalEntry, x};
  return OlderMatch{CandidateEntry, found};
}

}  // namespace

OlderMatch FindOlderInGroup(const OlderIndex& index, const NameSlot* slot, PackedDateTime time, int64_t size,
                            const ListDigest* digest) {
  if (!slot) return OlderMatch{NoOlderEntry, nullptr};
  if (index.HashRef.empty()) digest = nullptr;  // no older entry has a hash
  const OlderEntry* b = index.Entries.data() + slot->First;
  const OlderEntry* e = b + slot->Count;
  // The walk keeps the first identical entry, else the first entry of the
  // smallest comparison: a later-dated one (-1) before an equally dated one
  // (0) before an earlier one (1).
  if (slot->Count <= SmallGroup) {
    const OlderEntry* best = b;
    int bestOrder = 2;
    for (const OlderEntry* x = b; x != e; x++) {
      if (x->Time == time && x->Size == size) return WithContent(index, x, e, digest);
      int order = time < x->Time ? -1 : time > x->Time ? 1 : 0;
      if (order < bestOrder) {
        bestOrder = order;
        best = x;
      }
    }
    return OlderMatch{CandidateEntry, best};
  }
  const OlderEntry* lo =
      std::lower_bound(b, e, time, [](const OlderEntry& x, PackedDateTime t) { return x.Time < t; });
  const OlderEntry* hi =
      std::upper_bound(lo, e, time, [](PackedDateTime t, const OlderEntry& x) { return t < x.Time; });
  const OlderEntry* same =
      std::lower_bound(lo, hi, size, [](const OlderEntry& x, int64_t s) { return x.Size < s; });
  if (same != hi && same->Size == size) return WithContent(index, same, hi, digest);
  uint32_t g = slot->Id1 - 1;
  const SortedGroup& sorted = *std::lower_bound(index.Sorted.begin(), index.Sorted.end(), g,
                                                [](const SortedGroup& s, uint32_t id) { return s.Group < id; });
  const uint32_t* earliest = index.EarliestFrom.data() + sorted.Earliest;
  const OlderEntry* from = hi != e ? hi : (lo != e ? lo : b);
  return OlderMatch{CandidateEntry, b + earliest[from - b]};
}

bool AddressesLeaveTopByte() {
  static const char kStatic = 0;
  char onStack = 0;
  std::unique_ptr<char[]> onHeap(new char[1]);
  auto topFree = [](const void* p) { return (uint64_t(reinterpret_cast<uintptr_t>(p)) >> 56) == 0; };
  return topFree(&kStatic) && topFree(&onStack) && topFree(onHeap.get());
}
