// What /Path adds to the comparison. Each list is read as blocks (one per
// scanned path, ended by a line without a word); a block's root is its
// first directory line, and of several blocks of one root only the last
// counts. A newer block pairs with the older block of its root, else with
// the one older root that contains it or that it contains, else (one root
// in each list) with the other list's root. A file entry's place is its
// folder below the pair's base and its name; the plan says, for every newer
// file entry, which older entry has its place, and which older entries no
// newer entry holds the place of (the ones a moved file is looked for among).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "compare/name_table.h"
#include "compare/older_index.h"
#include "lists/item_list.h"
#include "lists/line_store.h"
#include "text/dates.h"
#include "text/short_str.h"

// The bits of PlacePlan::OlderState.
enum PlaceState : uint8_t {
  CountedBlock = 1,  // the entry's block is the last of its root
  PairedBlock = 2,   // a newer block pairs with the entry's block
  PlaceHeld = 4,     // a newer file entry of a counted block has the entry's place
  TakenByMove = 8,   // a newer file entry that left its place was matched with the entry
};

// PlacePlan::NewerPlace for an entry whose place no older entry has, or whose block pairs with nothing.
inline constexpr uint32_t NoPlace = 0;
// PlacePlan::NewerPlace for an entry of a block that does not count.
inline constexpr uint32_t NotCounted = 0xFFFFFFFFu;

// Where the older file entries from From on (in list order) lie, until the next run.
struct PlaceDirRun {
  uint32_t From;
  uint64_t Dir;  // PackView of the directory, a slice of an older line
};

struct PlacePlan {
  // By older file entry, in list order (from 0):
  std::vector<uint64_t> OlderLine;  // the entry's line (PackView)
  std::vector<PlaceDirRun> DirRuns;  // the older current directories
  std::vector<uint8_t> OlderState;   // PlaceState bits
  // By newer file entry, in list order: NoPlace, NotCounted, or 1 + the older entry at its place.
  std::vector<uint32_t> NewerPlace;
  NameTable Skip;  // the skip list's items
  GoneMarking Gone = WithoutGoneMarks;  // WithGoneMarks: the comparison marks the entries it takes by move
  int32_t Moved = 0;  // newer entries matched among the older entries that left their place
};

// Fills plan (but its Skip and Moved) from newer and older, whose lines it refers to and which must outlive it;
// returns 0, or 900 when a ring ends before its count.
int16_t MakePlacePlan(ItemList* newer, ItemList* older, PlacePlan& plan);
// Returns MakePlacePlan of the lines of newer and older (0).
int16_t MakePlacePlan(const LineStore& newer, const LineStore& older, PlacePlan& plan);

// What an older entry's line says, for a result line.
struct OlderAtPlace {
  std::string_view Dir;
  Str12 NamePart;   // the name part of a drive-letter word
  std::string_view Name;  // the name as the comparison matches it (NamePart's text for a drive-letter word)
  int64_t Size;
  PackedDateTime Time;
  bool Hashed;      // Digest holds the entry's hash
  ListDigest Digest;
};
// Reads older entry k of plan from its line into at (whose Name may point into itself); never fails.
void ReadOlderAtPlace(const PlacePlan& plan, uint32_t k, OlderAtPlace& at);

// Where a walk of a plan's gone entries stands, and how many it gave.
struct PlaceGoneWalk {
  const PlacePlan* Plan;
  size_t At = 0;
  size_t Run = 0;  // the DirRun of the entry last given
  int32_t Lines = 0;
  Str12 NamePart;
};
// Returns true with the next gone line of the walk in two pieces (its older folder and its name, in list
// order), false after the last: an older entry of a paired block whose place no newer entry holds, that no
// moved newer entry was matched with and whose word 1 is not in the skip list.
bool NextPlaceGoneEntry(PlaceGoneWalk& walk, std::string_view* parts, size_t& n);
