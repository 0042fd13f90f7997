// The index over the older list that lets the compare engine answer each
// newer entry without walking the whole older list. For every file name it
// keeps the same-named older entries with their size, date-time and older
// current directory (the directory in effect at that item when the older
// list is read from its first line: set by directory lines and by names
// with a drive letter). The answer is the one the walk from the first older
// item gives: the first identical entry, else the first entry with the
// smallest date comparison. Asked to, it also marks the names a newer file
// entry had, so that the older entries no newer one names (the gone ones)
// come from the index instead of another walk of either list.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "compare/line_fields.h"
#include "compare/name_table.h"
#include "platform/compiler.h"
#include "lists/item_list.h"
#include "lists/line_store.h"
#include "text/dates.h"

// One older file entry: its size, date-time and directory.
struct OlderEntry {
  int64_t Size;
  PackedDateTime Time;
  uint32_t Dir;  // where the directory's text starts in OlderIndex::DirText
};

// A group searched by halves rather than read whole: its entries ordered by
// Time, Size and list position, and for each the earliest in the list from it on.
struct SortedGroup {
  uint32_t Group;
  uint32_t Earliest;  // where the group's run of OlderIndex::EarliestFrom starts
};

// Where the older file entries from From on (in list order) lie, until the next run.
struct DirRun {
  uint32_t From;
  uint32_t Dir;  // where the directory's text starts in OlderIndex::DirText
};

// Groups of at most this many entries keep list order and are read whole.
inline constexpr uint32_t SmallGroup = 16;

// The older file entries grouped by name, with their directories.
struct OlderIndex {
  NameTable Names;                     // older file names; the id is the group, First and Count its entries
  std::vector<OlderEntry> Entries;     // by group; a small group in list order, a larger one sorted
  std::vector<SortedGroup> Sorted;     // the larger groups, by group
  std::vector<uint32_t> EarliestFrom;  // per larger group, for each of its entries: the index of the earliest
  std::vector<uint8_t> DirText;        // older current directories, each a length byte and its bytes; 0 is ""
  // With gone marks only: by group, 1 once a newer file entry had the name;
  // the group of each file entry in list order (SkippedEntry set for a
  // skipped one), its name, and the entries' directories.
  std::vector<uint8_t> Found;
  std::vector<uint32_t> GroupInListOrder;
  std::vector<uint64_t> NameInListOrder;  // where each entry's name is, read in list order (see NamePlace)
  std::vector<DirRun> DirRuns;
  NameArena Arena;
  // Only when some older file entry carries a hash: by entry (as Entries
  // holds them), 0 for none, else 1 + where its digest is in Digests.
  std::vector<uint32_t> HashRef;
  std::vector<ListDigest> Digests;
  // With IndexFilter::Ordinals only: by entry (as Entries holds them), its place among the older list's file
  // entries (from 0).
  std::vector<uint32_t> Ordinals;
};

// Whether BuildOlderIndex prepares the marks of a gone list.
enum GoneMarking : uint8_t { WithoutGoneMarks, WithGoneMarks };

// Which older file entries an index keeps: those whose byte of State (by the entry's place among the list's
// file entries, from 0) has, of the bits of Mask, those of Keep.
struct IndexFilter {
  const uint8_t* State;
  uint8_t Mask;
  uint8_t Keep;
  GoneMarking Ordinals;  // WithGoneMarks fills OlderIndex::Ordinals
};

// The flag of OlderIndex::GroupInListOrder for an entry that is never gone.
inline constexpr uint32_t SkippedEntry = 0x80000000u;


// What the older list holds for a newer entry.
enum OlderMatchKind : uint8_t { NoOlderEntry, IdenticalEntry, CandidateEntry };

// The kind of answer and the older entry it names.
struct OlderMatch {
  OlderMatchKind Kind;
  const OlderEntry* Entry;  // null for NoOlderEntry
};

// Fills index from older, whose items it refers to and must outlive it; WithGoneMarks also clears the marks,
// keeps the entries in list order and flags those whose word 1 skip holds; a filter leaves entries out. Returns
// 0, or 900 when its ring ends before Count.
int16_t BuildOlderIndex(ItemList* older, OlderIndex& index, GoneMarking marks = WithoutGoneMarks,
                        const NameTable* skip = nullptr, const IndexFilter* filter = nullptr);
// Returns BuildOlderIndex of the lines of older (0: a line store has no ring to end).
int16_t BuildOlderIndex(const LineStore& older, OlderIndex& index, GoneMarking marks = WithoutGoneMarks,
                        const NameTable* skip = nullptr, const IndexFilter* filter = nullptr);
// Returns the identical entry, else the candidate, for a newer file entry; NoOlderEntry when no older entry has the
// name. With digest (the newer entry's hash), an older entry with a hash of its own is identical only when the
// hashes are equal too; one of the same size and date-time but another hash is then a candidate.
// Looks among the entries of the group of slot (a slot of index.Names); NoOlderEntry for nullptr.
OlderMatch FindOlderInGroup(const OlderIndex& index, const NameSlot* slot, PackedDateTime time, int64_t size,
                            const ListDigest* digest = nullptr);
// Returns the digest of older entry e of index, nullptr when it has none.
inline const ListDigest* OlderDigest(const OlderIndex& index, const OlderEntry* e) {
  if (index.HashRef.empty()) return nullptr;
  uint32_t ref = index.HashRef[size_t(e - index.Entries.data())];
  return ref ? &index.Digests[ref - 1] : nullptr;
}
// Asks the processor to fetch the first entries of the group of slot; no effect for nullptr.
DISKLIST_ALWAYS_INLINE void PrefetchGroupEntries(const OlderIndex& index, const NameSlot* slot) {
  if (slot) PrefetchRead(&index.Entries[slot->First]);
}
// Marks the group of slot (a newer file entry's name) as found; no effect for nullptr. Needs WithGoneMarks.
inline void MarkFound(OlderIndex& index, const NameSlot* slot) {
  if (slot) index.Found[slot->Id1 - 1] = 1;
}
// Appends directory and name of every unskipped older file entry of an unmarked group to gone, in older-list
// order; returns how many. Needs WithGoneMarks.
int32_t AppendGoneEntries(const OlderIndex& index, ItemList* gone);
// Returns AppendGoneEntries with the lines kept after those of gone.
int32_t AppendGoneEntries(const OlderIndex& index, LineStore& gone);
// Where a walk of the gone entries of an index stands, and how many it gave.
struct GoneWalk {
  const OlderIndex* Index;
  size_t At = 0;
  size_t Run = 0;  // the DirRun of At
  int32_t Lines = 0;
};
// Returns true with the next gone line of the walk in two pieces (its
// older folder and its name, in list order), false after the last.
bool NextGoneEntry(GoneWalk& walk, std::string_view* parts, size_t& n);
// Returns the text of the directory that starts at d in text (each a length byte and its bytes).
inline std::string_view DirAt(const std::vector<uint8_t>& text, uint32_t d) {
  return std::string_view(reinterpret_cast<const char*>(text.data()) + d + 1, text[d]);
}
// Returns the text of the directory that starts at d in index.DirText.
inline std::string_view OlderDir(const OlderIndex& index, uint32_t d) { return DirAt(index.DirText, d); }
// Returns where dir (at most 255 bytes) starts in text: current when that holds it, else where it is appended;
// never fails.
inline uint32_t KeepDir(std::vector<uint8_t>& text, uint32_t current, std::string_view dir) {
  if (DirAt(text, current) == dir) return current;
  uint32_t at = uint32_t(text.size());
  text.push_back(uint8_t(dir.size()));
  text.insert(text.end(), dir.begin(), dir.end());
  return at;
}
static_assert(sizeof(uintptr_t) <= sizeof(uint64_t), "PackView keeps an address in one 64-bit word");
// Returns true when this process's addresses (heap, static, stack) leave a word's top byte free, as
// PackView assumes: no tagged pointers, no address space over 56 bits. The compare checks it at start.
bool AddressesLeaveTopByte();
// Returns a view of at most 255 bytes in one word: its address in the low 56 bits (all a user address takes,
// AddressesLeaveTopByte checks), its length in the high 8; never fails.
inline uint64_t PackView(std::string_view s) {
  return uint64_t(reinterpret_cast<uintptr_t>(s.data())) | uint64_t(s.size()) << 56;
}
// Returns the view PackView packed.
inline std::string_view UnpackView(uint64_t packed) {
  constexpr uint64_t kAddress = (uint64_t(1) << 56) - 1;
  return std::string_view(reinterpret_cast<const char*>(uintptr_t(packed & kAddress)), size_t(packed >> 56));
}
