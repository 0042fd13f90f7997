// The compare engine: matches every file of a newer file list by name
// against an older one and fills the same, diff, later and larger lists.
#pragma once

#include <cstdint>

#include "lists/item_list.h"

// The newer lines the last CompareLists handled: all of them unless it stopped early.
extern int32_t NewerLinesCompared;

// Returns 0, -1 (Ctrl-Break), 906 (newer or older list missing) or 900.
// Creates the four result lists in same, diff, later and larger; with gone
// given, also a gone list there, filled only when the run returns 0 with the
// older file entries whose name no newer file entry has.
int16_t CompareLists(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                     ItemList*& later, ItemList*& larger, ItemList** gone = nullptr);
