// The compare engine: matches every file of a newer file list by name
// against an older one and fills the same, diff, later and larger lists.
#pragma once

#include <cstdint>

#include "compare/older_index.h"
#include "compare/place_plan.h"
#include "lists/item_list.h"
#include "lists/line_store.h"

// The newer lines the last CompareLists handled: all of them unless it stopped early.
extern int32_t NewerLinesCompared;
// Of the last CompareLists: whether a newer entry and the older one it was
// compared with both carried a hash, and the diff lines whose two entries
// had the same size and date-time (another content).
extern bool HashesCompared;
extern int32_t ContentChanged;

// Returns 0, -1 (Ctrl-Break), 906 (newer or older list missing) or 900.
// Creates the four result lists in same, diff, later and larger. With marks
// given, the older index is built there and every name a newer file entry
// has is marked in it; after a run that returns 0, AppendGoneEntries makes
// the gone list from it, with only the older list still needed.
int16_t CompareLists(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                     ItemList*& later, ItemList*& larger, OlderIndex* marks = nullptr);

// The four result lists of CompareLineSets.
struct CompareResults {
  LineStore Same;
  LineStore Diff;
  LineStore Later;
  LineStore Larger;
};

// Returns CompareLists of the lines of newer and older (never 906 or 900), the result lines kept after those
// already in results. The blocks of newer are released as the comparison passes them, for the result lines to
// take: newer is then only for FreeLines.
int16_t CompareLineSets(LineStore& newer, const LineStore& older, ItemList* skip, CompareResults& results,
                        OlderIndex* marks = nullptr);

// Returns CompareLists with /Path (and 900 when a ring ends before its count, before any result line): each
// newer file entry is compared with the older entry at its place, the others are looked for by name among the
// older entries no newer entry holds the place of; blocks that do not count write nothing. Fills plan, whose
// Gone says whether it marks what the gone list needs; NextPlaceGoneEntry then walks the gone list.
int16_t CompareListsByPlace(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                            ItemList*& later, ItemList*& larger, PlacePlan& plan);
// Returns CompareListsByPlace of the lines of newer and older, as CompareLineSets.
int16_t CompareLineSetsByPlace(LineStore& newer, const LineStore& older, ItemList* skip, CompareResults& results,
                               PlacePlan& plan);
