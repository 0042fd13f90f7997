// One walk, from the first line, over the lines of an item list or of a
// text arena, for the code that reads both the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "lists/item_list.h"
#include "lists/text_arena.h"

// The lines of an item list; its ring may end before its count.
struct ItemLines {
  ItemNode* Node;
  int32_t Count;
  // Returns false when the ring has ended before Count, else true and the next line in t.
  bool Next(std::string_view& t) {
    if (!Node) return false;
    t = ItemText(Node->Data);
    Node = Node->Next;
    return true;
  }
};

// The lines of an arena.
struct ArenaLines {
  TextCursor Cursor;
  int32_t Count;
  // Returns true and the next line in t; never fails within Count.
  bool Next(std::string_view& t) {
    t = NextText(Cursor);
    return true;
  }
};

// Returns the walk over l's lines (none for a missing or empty list).
inline ItemLines LinesOf(ItemList* l) {
  int32_t count = l ? l->Count : 0;
  return ItemLines{count > 0 ? l->First : nullptr, count};
}
// Returns the walk over a's lines.
inline ArenaLines LinesOf(const TextArena& a) { return ArenaLines{FirstText(a), a.Count}; }
