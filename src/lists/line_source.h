// One walk, from the first line, over the lines of an item list or of a
// line store, for the code that reads both the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "lists/item_list.h"
#include "lists/line_store.h"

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

// The lines of a line store.
struct StoredLines {
  const LineStore* Store;
  LineCursor Cursor;
  int32_t Count;
  // Returns true and the next line in t; never fails within Count.
  bool Next(std::string_view& t) { return NextLine(*Store, Cursor, t); }
};

// Returns the walk over l's lines (none for a missing or empty list).
inline ItemLines LinesOf(ItemList* l) {
  int32_t count = l ? l->Count : 0;
  return ItemLines{count > 0 ? l->First : nullptr, count};
}
// Returns the walk over s's lines.
inline StoredLines LinesOf(const LineStore& s) { return StoredLines{&s, LineCursor{}, s.Count}; }
