#include "compare/older_index.h"

#include <algorithm>
#include <utility>

#include "compare/line_fields.h"
#include "compare/prefetch.h"
#include "lists/line_source.h"
#include "text/short_str.h"

namespace {

bool EntryBefore(const OlderEntry& a, const OlderEntry& b) {
  if (a.Time != b.Time) return a.Time < b.Time;
  if (a.Size != b.Size) return a.Size < b.Size;
  return a.Pos < b.Pos;
}

void SortGroup(OlderEntry* b, OlderEntry* e) {
  if (e - b > 16) {
    std::sort(b, e, EntryBefore);
    return;
  }
  for (OlderEntry* i = b + 1; i < e; i++) {
    OlderEntry v = *i;
    OlderEntry* j = i;
    for (; j > b && EntryBefore(v, j[-1]); j--) *j = j[-1];
    *j = v;
  }
}

// Makes dir the current directory, reusing the current one when it is equal.
// within is the item text dir may be a slice of; otherwise dir is copied.
uint32_t SetDir(OlderIndex& index, uint32_t current, std::string_view dir, std::string_view within) {
  if (index.Dirs[current] == dir) return current;
  std::string_view kept = dir;
  if (within.substr(0, dir.size()) == dir)
    kept = within.substr(0, dir.size());
  else
    kept = KeepName(index.Arena, dir);
  index.Dirs.push_back(kept);
  return uint32_t(index.Dirs.size() - 1);
}

template <class Lines>
int16_t BuildFrom(Lines lines, OlderIndex& index, GoneMarking marks, const NameTable* skip) {
  bool skipping = marks == WithGoneMarks && skip && !skip->Keys.empty();
  index.Dirs.assign(1, std::string_view());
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
  found.reserve(expected);
  groupOf.reserve(expected);
  struct Pending {
    std::string_view Name;
    uint32_t Hash;
    OlderEntry Entry;
  };
  constexpr int BatchSize = 32;
  Pending pending[BatchSize];
  int held = 0;
  auto flush = [&]() {
    for (int k = 0; k < held; k++) {
      groupOf.push_back(InternHashedName(index.Names, pending[k].Name, pending[k].Hash));
      found.push_back(pending[k].Entry);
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
      dir = SetDir(index, dir, CutText(name, MaxListDir), name);
      continue;
    }
    Str67 d;
    Str12 part;
    if (SplitDriveLetterWord(name, d, part)) {
      dir = SetDir(index, dir, d.View(), name);
      std::string_view p = part.View();
      if (name.size() >= p.size() && name.substr(name.size() - p.size()) == p)
        name = name.substr(name.size() - p.size());
      else
        name = KeepName(index.Arena, p);
    }
    Pending& p = pending[held++];
    p.Name = name;
    p.Hash = HashName(name);
    p.Entry = OlderEntry{SizeOfText(w.Word[1]), DateTimeOfWords(w.Word[2], w.Word[3]), j, dir,
                         skipping && FindName(*skip, word) != NoName};
    PrefetchName(index.Names, p.Hash);
    if (held == BatchSize) flush();
  }
  flush();

  // Pass 2: the entries grouped by name (list order kept), then each group
  // ordered by date-time, size and position for the searches.
  size_t groups = index.Names.Keys.size();
  index.GroupStart.assign(groups + 1, 0);
  for (uint32_t g : groupOf) index.GroupStart[g + 1]++;
  for (size_t g = 0; g < groups; g++) index.GroupStart[g + 1] += index.GroupStart[g];
  index.Entries.resize(found.size());
  {
    std::vector<uint32_t> next(index.GroupStart.begin(), index.GroupStart.end() - 1);
    for (size_t i = 0; i < found.size(); i++) index.Entries[next[groupOf[i]]++] = found[i];
  }
  if (marks == WithGoneMarks) {
    // The gone list walks the file entries in list order, as they are here.
    index.InListOrder = std::move(found);
    index.GroupInListOrder = std::move(groupOf);
  }
  std::vector<OlderEntry>().swap(found);
  std::vector<uint32_t>().swap(groupOf);

  index.EarliestFrom.resize(index.Entries.size());
  for (size_t g = 0; g < groups; g++) {
    uint32_t b = index.GroupStart[g], e = index.GroupStart[g + 1];
    SortGroup(index.Entries.data() + b, index.Entries.data() + e);
    uint32_t best = e - 1;
    for (uint32_t i = e; i-- > b;) {
      if (index.Entries[i].Pos < index.Entries[best].Pos) best = i;
      index.EarliestFrom[i] = best;
    }
  }
  if (marks == WithGoneMarks) index.Found.assign(groups, 0);
  return 0;
}

}  // namespace

int16_t BuildOlderIndex(ItemList* older, OlderIndex& index, GoneMarking marks, const NameTable* skip) {
  return BuildFrom(LinesOf(older), index, marks, skip);
}

int16_t BuildOlderIndex(const LineStore& older, OlderIndex& index, GoneMarking marks, const NameTable* skip) {
  return BuildFrom(LinesOf(older), index, marks, skip);
}

namespace {

// AppendGoneEntries' walk, each line handed to put.
template <class Put>
int32_t PutGoneEntries(const OlderIndex& index, Put put) {
  // The name of an entry is its group's key, which lies wherever the name
  // was first met: asked for well ahead, the key 32 entries on and its text
  // 16 on (the key fetched by then).
  constexpr size_t KeyAhead = 32, TextAhead = 16;
  const std::vector<std::string_view>& keys = index.Names.Keys;
  const std::vector<uint32_t>& groups = index.GroupInListOrder;
  size_t n = groups.size();
  int32_t lines = 0;
  for (size_t k = 0; k < n; k++) {
    if (k + KeyAhead < n) PrefetchRead(&keys[groups[k + KeyAhead]]);
    if (k + TextAhead < n) PrefetchRead(keys[groups[k + TextAhead]].data());
    const OlderEntry& e = index.InListOrder[k];
    uint32_t g = groups[k];
    if (index.Found[g] || e.Skipped) continue;
    Str255 line(index.Dirs[e.Dir]);
    line.Append(keys[g]);
    put(line.View());
    lines++;
  }
  return lines;
}

}  // namespace

int32_t AppendGoneEntries(const OlderIndex& index, ItemList* gone) {
  return PutGoneEntries(index, [gone](std::string_view line) { AppendString(gone, line); });
}

int32_t AppendGoneEntries(const OlderIndex& index, LineStore& gone) {
  return PutGoneEntries(index, [&gone](std::string_view line) { AppendLine(gone, line); });
}

OlderMatch FindOlderEntry(const OlderIndex& index, std::string_view name, PackedDateTime time, int64_t size) {
  return FindOlderInGroup(index, FindName(index.Names, name), time, size);
}

OlderMatch FindOlderInGroup(const OlderIndex& index, uint32_t g, PackedDateTime time, int64_t size) {
  if (g == NoName) return OlderMatch{NoOlderEntry, nullptr};
  const OlderEntry* all = index.Entries.data();
  const OlderEntry* b = all + index.GroupStart[g];
  const OlderEntry* e = all + index.GroupStart[g + 1];
  const OlderEntry* lo =
      std::lower_bound(b, e, time, [](const OlderEntry& x, PackedDateTime t) { return x.Time < t; });
  const OlderEntry* hi =
      std::upper_bound(lo, e, time, [](PackedDateTime t, const OlderEntry& x) { return t < x.Time; });
  const OlderEntry* same =
      std::lower_bound(lo, hi, size, [](const OlderEntry& x, int64_t s) { return x.Size < s; });
  if (same != hi && same->Size == size) return OlderMatch{IdenticalEntry, same};
  // The walk keeps the first entry of the smallest comparison: a later-dated
  // one (-1) before an equally dated one (0) before an earlier one (1).
  const OlderEntry* from = hi != e ? hi : (lo != e ? lo : b);
  return OlderMatch{CandidateEntry, all + index.EarliestFrom[from - all]};
}
