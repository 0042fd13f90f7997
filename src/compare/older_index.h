// The index over the older list that lets the compare engine answer each
// newer entry without walking the whole older list. For every file name it
// keeps the same-named older entries with their size, date-time, position
// and older current directory (the directory in effect at that item when
// the older list is read from its first line: set by directory lines and by
// names with a drive letter). The answer is the one the walk from the first
// older item gives: the first identical entry, else the first entry with the
// smallest date comparison. Asked to, it also marks the names a newer file
// entry had, so that the older entries no newer one names (the gone ones)
// come from the index instead of another walk of either list.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "compare/name_table.h"
#include "compare/prefetch.h"
#include "lists/item_list.h"
#include "lists/line_store.h"
#include "text/dates.h"

// One older file entry: its size, date-time, position and directory.
struct OlderEntry {
  int64_t Size;
  PackedDateTime Time;
  int32_t Pos;   // position in the older list, from 1
  uint32_t Dir;  // index into OlderIndex::Dirs
  bool Skipped;  // word 1 is in the skip list (known with gone marks only), so the entry is never gone
};

// The older file entries grouped by name, with their directories.
struct OlderIndex {
  NameTable Names;                     // older file names; the id is the group
  std::vector<uint32_t> GroupStart;    // group g holds Entries[GroupStart[g], GroupStart[g + 1])
  std::vector<OlderEntry> Entries;     // by group, then Time, Size, Pos
  std::vector<uint32_t> EarliestFrom;  // index of the smallest Pos among Entries[i, group end)
  std::vector<std::string_view> Dirs;  // older current directories; 0 is ""
  // With gone marks only: by group, 1 once a newer file entry had the name;
  // the file entries and their groups in list order.
  std::vector<uint8_t> Found;
  std::vector<OlderEntry> InListOrder;
  std::vector<uint32_t> GroupInListOrder;
  NameArena Arena;
};

// Whether BuildOlderIndex prepares the marks of a gone list.
enum GoneMarking : uint8_t { WithoutGoneMarks, WithGoneMarks };

// What the older list holds for a newer entry.
enum OlderMatchKind : uint8_t { NoOlderEntry, IdenticalEntry, CandidateEntry };

// The kind of answer and the older entry it names.
struct OlderMatch {
  OlderMatchKind Kind;
  const OlderEntry* Entry;  // null for NoOlderEntry
};

// Fills index from older, whose items it refers to and must outlive it; WithGoneMarks also clears the marks,
// keeps the entries in list order and flags those whose word 1 skip holds. Returns 0, or 900 when its ring
// ends before Count.
int16_t BuildOlderIndex(ItemList* older, OlderIndex& index, GoneMarking marks = WithoutGoneMarks,
                        const NameTable* skip = nullptr);
// Returns BuildOlderIndex of the lines of older (0: a line store has no ring to end).
int16_t BuildOlderIndex(const LineStore& older, OlderIndex& index, GoneMarking marks = WithoutGoneMarks,
                        const NameTable* skip = nullptr);
// Returns the identical entry, else the candidate, for a newer file entry; NoOlderEntry when no older entry has the name.
OlderMatch FindOlderEntry(const OlderIndex& index, std::string_view name, PackedDateTime time, int64_t size);
// Returns FindOlderEntry for the entries of group g (the id of the name), NoOlderEntry for NoName.
OlderMatch FindOlderInGroup(const OlderIndex& index, uint32_t g, PackedDateTime time, int64_t size);
// Asks the processor to fetch where group g starts; no effect otherwise.
inline void PrefetchGroupStart(const OlderIndex& index, uint32_t g) {
  if (g != NoName) PrefetchRead(&index.GroupStart[g]);
}
// Asks the processor to fetch the first entries of group g; no effect otherwise.
inline void PrefetchGroupEntries(const OlderIndex& index, uint32_t g) {
  if (g == NoName) return;
  uint32_t b = index.GroupStart[g];
  PrefetchRead(&index.Entries[b]);
  PrefetchRead(&index.EarliestFrom[b]);
}
// Marks group g (the id of a newer file entry's name) as found; no effect for NoName. Needs WithGoneMarks.
inline void MarkFound(OlderIndex& index, uint32_t g) {
  if (g != NoName) index.Found[g] = 1;
}
// Appends directory and name of every unskipped older file entry of an unmarked group to gone, in older-list
// order; returns how many. Needs WithGoneMarks.
int32_t AppendGoneEntries(const OlderIndex& index, ItemList* gone);
// Returns AppendGoneEntries with the lines kept after those of gone.
int32_t AppendGoneEntries(const OlderIndex& index, LineStore& gone);
// Returns the text of directory d of index.
inline std::string_view OlderDir(const OlderIndex& index, uint32_t d) { return index.Dirs[d]; }
