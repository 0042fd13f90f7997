/*
 * Checks a circular, singly linked list of items through its calls and through its fields. ListOf
 * builds a list of texts, and Texts reads it back along the links without the lookup calls, so
 * that checking the contents does not move the cursor under test. Positions count from 1. Error
 * codes stay in the list's LastError, or in ListLastError when there is no list, so tests set them
 * back to 0 before expecting another. Serial numbers come from one counter shared by all lists,
 * which is why they are compared with a base taken at the start.
 */
#include "lists/item_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/heap.h"

namespace {

// Appends the texts in order, so the first becomes item 1; no texts give a list without nodes. The
// caller frees the list.
ItemList* ListOf(const std::vector<std::string>& texts) {
  ItemList* l = nullptr;
  CreateList(l);
  for (const auto& t : texts) AppendString(l, t);
  return l;
}

// Reads the items through the ring itself: Count nodes from First, and the
// last one must link back to First.
std::vector<std::string> Texts(ItemList* l) {
  std::vector<std::string> out;
  ItemNode* n = l->First;
  // Count ends the walk, since a ring has no null at its end. In an empty list n stays null and
  // equals First, so the closing check holds there too.
  for (int32_t i = 0; i < l->Count; ++i) {
    out.emplace_back(ItemText(n->Data));
    n = n->Next;
  }
  EXPECT_EQ(n, l->First) << "the ring does not close";
  return out;
}

using Texts_ = std::vector<std::string>;

TEST(ItemList, NewListIsAllZero) {
  ItemList* l = nullptr;
  CreateList(l);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->First, nullptr);
  EXPECT_EQ(l->Count, 0);
  EXPECT_EQ(l->CursorIndex, 0);
  EXPECT_EQ(l->LastError, 0);
  EXPECT_EQ(l->IndexSlot, 0);
  EXPECT_EQ(l->StoreMode, 0);
  FreeList(l);
  EXPECT_EQ(l, nullptr);
}

// A position above the count goes round: 3000002 in a list of 3 is (3000002 - 1) mod 3 + 1 = 2, so
// "B". Positions below 1 give the first item, and neither case is recorded as an error.
TEST(ItemList, LookupsWrapAroundTheCount) {
  struct Row {
    const char* name;
    int32_t pos;
    const char* want;
  } rows[] = {
      {"first", 1, "A"},        {"last", 3, "C"},          {"count+1 is first", 4, "A"},
      {"count+2 is second", 5, "B"}, {"2count+1 is first", 7, "A"}, {"zero is first", 0, "A"},
      {"negative is first", -2, "A"}, {"far above", 3000002, "B"},
  };
  ItemList* l = ListOf({"A", "B", "C"});
  for (const auto& r : rows) {
    EXPECT_EQ(GetString(l, r.pos), std::string_view(r.want)) << r.name;
    EXPECT_EQ(l->LastError, 0) << r.name;
  }
  // A position below 1 clears the cursor.
  GetNode(l, 2);
  GetNode(l, 0);
  EXPECT_EQ(l->CursorIndex, 0);
  FreeList(l);
}

TEST(ItemList, LookupOnEmptyListGivesNothingAnd902) {
  ItemList* l = ListOf({});
  EXPECT_EQ(GetItem(l, 1), nullptr);
  EXPECT_EQ(l->LastError, ListEmpty);
  // An empty string is also a valid item, so this result alone does not tell a missing item from
  // an empty one; LastError does.
  EXPECT_EQ(GetString(l, 1), std::string_view(""));
  FreeList(l);
}

// The new item goes behind item pos - 1, counted round the ring. With 3 items, 5 means behind item
// 4, which is item 1 again, so X becomes item 2; 7 means behind item 6, which is item 3, so X is
// appended. Position 1 puts it in front. The cursor ends on the new item.
TEST(ItemList, InsertionPositionsWrapAroundTheEnd) {
  struct Row {
    const char* name;
    std::vector<std::string> start;
    int32_t pos;
    Texts_ want;
    int32_t cursor;
  } rows[] = {
      {"into empty at 9", {}, 9, {"X"}, 1},
      {"at 1", {"A", "B", "C"}, 1, {"X", "A", "B", "C"}, 1},
      {"at 2", {"A", "B", "C"}, 2, {"A", "X", "B", "C"}, 2},
      {"at count+1 appends", {"A", "B", "C"}, 4, {"A", "B", "C", "X"}, 4},
      {"at 5 becomes item 2", {"A", "B", "C"}, 5, {"A", "X", "B", "C"}, 2},
      {"at 6 becomes item 3", {"A", "B", "C"}, 6, {"A", "B", "X", "C"}, 3},
      {"at 7 appends", {"A", "B", "C"}, 7, {"A", "B", "C", "X"}, 4},
  };
  for (const auto& r : rows) {
    ItemList* l = ListOf(r.start);
    InsertString(l, "X", r.pos);
    EXPECT_EQ(l->LastError, 0) << r.name;
    EXPECT_EQ(Texts(l), r.want) << r.name;
    EXPECT_EQ(l->CursorIndex, r.cursor) << r.name;
    EXPECT_EQ(ItemText(l->Cursor->Data), "X") << r.name;
    FreeList(l);
  }
}

TEST(ItemList, InsertAtOneRelinksTheLastNode) {
  ItemList* l = ListOf({"A", "B", "C"});
  // Fetched before the insertion, so the link can be checked on the old last node itself. If it
  // still led to A, a walk round the ring would miss X.
  ItemNode* c = GetNode(l, 3);
  InsertString(l, "X", 1);
  EXPECT_EQ(ItemText(l->First->Data), "X");
  EXPECT_EQ(c->Next, l->First);
  FreeList(l);
}

TEST(ItemList, PositionZeroOrBelowIsRefused) {
  ItemList* l = ListOf({"A", "B"});
  // A refused insertion must not use up a serial number either.
  int32_t serial = ItemSerialCounter;
  char data[4] = "abc";
  InsertItem(l, data, 0, 0);
  EXPECT_EQ(l->LastError, ListPositionNotPositive);
  l->LastError = 0;
  InsertString(l, "X", 0);
  EXPECT_EQ(l->LastError, ListPositionNotPositive);
  l->LastError = 0;
  InsertString(l, "X", -5);
  EXPECT_EQ(l->LastError, ListPositionNotPositive);
  EXPECT_EQ(Texts(l), (Texts_{"A", "B"}));
  EXPECT_EQ(ItemSerialCounter, serial);
  FreeList(l);
}

// Unlike lookups and insertions, deletions do not go round: 4 in a list of 3 is an error. The
// position's sign is checked before emptiness, so 0 on an empty list gives ListPositionNotPositive
// and not ListEmpty. DetachItem follows the same rules.
TEST(ItemList, BadDeletePositionsLeaveTheListAlone) {
  struct Row {
    const char* name;
    std::vector<std::string> start;
    int32_t pos;
    int16_t code;
  } rows[] = {
      {"above count", {"A", "B", "C"}, 4, ListPositionAboveCount},
      {"empty list", {}, 1, ListEmpty},
      {"zero", {"A", "B", "C"}, 0, ListPositionNotPositive},
      {"zero on empty list", {}, 0, ListPositionNotPositive},
  };
  for (const auto& r : rows) {
    ItemList* l = ListOf(r.start);
    DeleteItem(l, r.pos);
    EXPECT_EQ(l->LastError, r.code) << r.name;
    EXPECT_EQ(Texts(l), r.start) << r.name;
    l->LastError = 0;
    DetachItem(l, r.pos);
    EXPECT_EQ(l->LastError, r.code) << r.name << " (detach)";
    FreeList(l);
  }
}

// The cursor ends on the node before the deleted one in the ring. For B that is A, at 1. For the
// first item it is the last node, C, whose index is 2 once A is gone.
TEST(ItemList, CursorAfterDeletions) {
  struct Row {
    const char* name;
    int32_t pos;
    Texts_ want;
    int32_t cursor;
    const char* atCursor;
  } rows[] = {
      {"first", 1, {"B", "C"}, 2, "C"},
      {"middle", 2, {"A", "C"}, 1, "A"},
      {"last", 3, {"A", "B"}, 2, "B"},
  };
  for (const auto& r : rows) {
    ItemList* l = ListOf({"A", "B", "C"});
    DeleteItem(l, r.pos);
    EXPECT_EQ(l->LastError, 0) << r.name;
    EXPECT_EQ(Texts(l), r.want) << r.name;
    EXPECT_EQ(l->CursorIndex, r.cursor) << r.name;
    EXPECT_EQ(ItemText(l->Cursor->Data), std::string_view(r.atCursor)) << r.name;
    // Lookups from the moved cursor still land on the right items.
    EXPECT_EQ(GetString(l, 1), std::string_view(r.want[0])) << r.name;
    EXPECT_EQ(GetString(l, 2), std::string_view(r.want[1])) << r.name;
    FreeList(l);
  }
  // Deleting the only item must clear First and the cursor; otherwise the append that follows
  // could link to a released node.
  ItemList* one = ListOf({"A"});
  DeleteItem(one, 1);
  EXPECT_EQ(one->Count, 0);
  EXPECT_EQ(one->First, nullptr);
  EXPECT_EQ(one->CursorIndex, 0);
  AppendString(one, "B");
  EXPECT_EQ(Texts(one), (Texts_{"B"}));
  FreeList(one);
}

TEST(ItemList, DetachLeavesTheDataToTheCaller) {
  ItemList* l = ListOf({"A", "B"});
  // Taken before the detach, because afterwards the list no longer leads to the data.
  auto* b = static_cast<uint8_t*>(GetItem(l, 2));
  DetachItem(l, 2);
  EXPECT_EQ(Texts(l), (Texts_{"A"}));
  EXPECT_EQ(ItemText(b), "B");
  // The size is 2: one length byte and the character "B". The caller has to release the block, as
  // DetachItem removed only the item from the list.
  FreeMem(b, 2);
  FreeList(l);
}

TEST(ItemList, FindStringMatchesExactBytesFirstWins) {
  struct Row {
    const char* name;
    const char* text;
    bool found;
    int32_t pos;
  } rows[] = {
      {"first of equals", "abc", true, 2},
      {"empty text", "", true, 4},
      {"case counts", "ABC", false, 0},
      {"prefix is not a match", "ab", false, 0},
      {"missing", "zzz", false, 0},
  };
  ItemList* l = ListOf({"x", "abc", "y", "", "abc"});
  for (const auto& r : rows) {
    // Starts at -1, so a search that finds nothing is seen to write 0.
    int32_t k = -1;
    EXPECT_EQ(FindString(l, r.text, k), r.found) << r.name;
    EXPECT_EQ(k, r.pos) << r.name;
  }
  FreeList(l);
}

// A text is stored as one length byte followed by its characters, so "abc" takes 4 bytes. The
// length byte cannot exceed 255, hence 300 characters are cut to 255 and the item takes 256.
TEST(ItemList, TextItemsAreLengthPlusOneBytesCutAt255) {
  ItemList* l = ListOf({"", "abc", std::string(300, 'z')});
  EXPECT_EQ(GetNode(l, 1)->DataSize, 1);
  EXPECT_EQ(GetNode(l, 2)->DataSize, 4);
  EXPECT_EQ(GetNode(l, 3)->DataSize, 256);
  EXPECT_EQ(GetString(l, 3), std::string(255, 'z'));
  FreeList(l);
}

// A size-0 item is only referred to: the list must never hand it to the
// heap. Stack data makes a wrong release fail loudly.
TEST(ItemList, SizeZeroItemsAreNeverReleased) {
  char shared[8] = "shared";
  ItemList* l = ListOf({"text"});
  AppendItem(l, shared, 0);
  AppendItem(l, shared, 0);
  AppendItem(l, shared, 0);
  DeleteItem(l, 2);
  EXPECT_EQ(l->Count, 3);
  ClearList(l);
  EXPECT_EQ(l->Count, 0);
  EXPECT_EQ(l->LastError, 0);
  // ClearList left nothing behind, so an item is added again for FreeList to meet. DeleteItem,
  // ClearList and FreeList are thus each tried on borrowed data.
  AppendItem(l, shared, 0);
  FreeList(l);
  EXPECT_STREQ(shared, "shared");
}

TEST(ItemList, CopyListCopiesOwnedItemsAndSharesSizeZeroOnes) {
  char shared[8] = "shared";
  ItemList* s = ListOf({"text"});
  AppendItem(s, shared, 0);
  ItemList* v = nullptr;
  CopyList(s, v);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->Count, 2);
  EXPECT_NE(GetItem(v, 1), GetItem(s, 1));
  EXPECT_EQ(GetNode(v, 1)->DataSize, 5);
  EXPECT_EQ(GetItem(v, 2), static_cast<void*>(shared));
  EXPECT_EQ(GetNode(v, 2)->DataSize, 0);
  // The source goes first: if the copy still pointed at its text, the next read would use released
  // memory.
  FreeList(s);
  EXPECT_EQ(GetString(v, 1), std::string_view("text"));
  FreeList(v);
  EXPECT_STREQ(shared, "shared");
}

TEST(ItemList, KeepDataVariantsReleaseNoData) {
  // A text item built by hand: length byte 3, then "abc". The same block is appended repeatedly,
  // so a list that released its data would release it more than once and break the read at the
  // end.
  auto* block = static_cast<uint8_t*>(GetMem(4));
  block[0] = 3;
  block[1] = 'a', block[2] = 'b', block[3] = 'c';
  ItemList* l = nullptr;
  CreateList(l);
  AppendItem(l, block, 4);
  AppendItem(l, block, 4);
  ClearListKeepData(l);
  EXPECT_EQ(l->Count, 0);
  EXPECT_EQ(l->First, nullptr);
  EXPECT_EQ(l->CursorIndex, 0);
  AppendItem(l, block, 4);
  FreeListKeepData(l);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(ItemText(block), "abc");
  FreeMem(block, 4);
}

TEST(ItemList, ClearListReports900ForAShortRing) {
  char data[1] = {0};
  ItemList* l = nullptr;
  CreateList(l);
  for (int i = 0; i < 3; ++i) AppendItem(l, data, 0);
  // Break the ring after the second node: the third is unreachable.
  GetNode(l, 2)->Next = nullptr;
  // Count says 3 but the links end after 2 nodes. The list records the mismatch and still ends up
  // empty, so it can be freed normally.
  ClearList(l);
  EXPECT_EQ(l->LastError, ListRingShort);
  EXPECT_EQ(l->Count, 0);
  EXPECT_EQ(l->First, nullptr);
  FreeList(l);
}

// "1" to "4" take base + 1 to base + 4 in the order they are added, whichever list they go to.
// Deleting "1" gives no number back, so "3" gets base + 3. "2" keeps its base + 2 when "4" pushes
// it to position 2.
TEST(ItemList, SerialsRiseAcrossListsAndDeletions) {
  ItemList* a = ListOf({});
  ItemList* b = ListOf({});
  int32_t base = ItemSerialCounter;
  AppendString(a, "1");
  AppendString(b, "2");
  DeleteItem(a, 1);
  AppendString(a, "3");
  InsertString(b, "4", 1);
  EXPECT_EQ(GetNode(b, 2)->Serial, base + 2);
  EXPECT_EQ(GetNode(a, 1)->Serial, base + 3);
  EXPECT_EQ(GetNode(b, 1)->Serial, base + 4);
  EXPECT_EQ(ItemSerialCounter, base + 4);
  // A 32-bit counter goes round instead of overflowing.
  ItemSerialCounter = INT32_MAX;
  AppendString(a, "5");
  EXPECT_EQ(GetNode(a, 2)->Serial, INT32_MIN);
  // Puts the counter where five plain additions would have left it, so the jump to the limit does
  // not carry over into later tests.
  ItemSerialCounter = base + 5;
  FreeList(a);
  FreeList(b);
}

// Without a list there is no LastError to set, so the code goes to the global ListLastError. The
// out parameters start at values that must change: CopyList has to null its target and FindString
// has to set the position to 0.
TEST(ItemList, NoListGives906) {
  struct Row {
    const char* name;
    void (*op)();
  } rows[] = {
      {"FreeList", [] { ItemList* v = nullptr; FreeList(v); }},
      {"FreeListKeepData", [] { ItemList* v = nullptr; FreeListKeepData(v); }},
      {"ClearList", [] { ClearList(nullptr); }},
      {"ClearListKeepData", [] { ClearListKeepData(nullptr); }},
      {"CopyList", [] { ItemList* v = reinterpret_cast<ItemList*>(1); CopyList(nullptr, v); EXPECT_EQ(v, nullptr); }},
      {"InsertItem", [] { InsertItem(nullptr, nullptr, 0, 1); }},
      {"AppendItem", [] { AppendItem(nullptr, nullptr, 0); }},
      {"AppendCopy", [] { AppendCopy(nullptr, "x", 1); }},
      {"InsertString", [] { InsertString(nullptr, "x", 1); }},
      {"DeleteItem", [] { DeleteItem(nullptr, 1); }},
      {"DetachItem", [] { DetachItem(nullptr, 1); }},
      {"GetNode", [] { EXPECT_EQ(GetNode(nullptr, 1), nullptr); }},
      {"GetItem", [] { EXPECT_EQ(GetItem(nullptr, 1), nullptr); }},
      {"GetString", [] { EXPECT_EQ(GetString(nullptr, 1), std::string_view("")); }},
      {"FindString", [] { int32_t k = 7; EXPECT_FALSE(FindString(nullptr, "", k)); EXPECT_EQ(k, 0); }},
  };
  for (const auto& r : rows) {
    ListLastError = 0;
    r.op();
    EXPECT_EQ(ListLastError, ListMissing) << r.name;
  }
  ListLastError = 0;
  AppendString(nullptr, "x");
  EXPECT_EQ(ListLastError, 0) << "AppendString records nothing";
}

// More than 65,535 items: positions and counts are 32-bit, appends and
// ascending reads stay one link per item.
TEST(ItemList, HoldsMoreThan65535Items) {
  constexpr int32_t n = 70000;
  ItemList* l = ListOf({});
  for (int32_t i = 1; i <= n; ++i) AppendString(l, std::to_string(i));
  ASSERT_EQ(l->Count, n);
  EXPECT_EQ(l->LastError, 0);
  EXPECT_EQ(GetString(l, n), std::string_view("70000"));
  // 65537 is one more than 16 bits can count, and cut to 16 bits it would be 1; X would then land
  // at the front.
  InsertString(l, "X", 65537);
  EXPECT_EQ(GetString(l, 65536), std::string_view("65536"));
  EXPECT_EQ(GetString(l, 65537), std::string_view("X"));
  EXPECT_EQ(GetString(l, 65538), std::string_view("65537"));
  DeleteItem(l, 65537);
  ItemList* copy = nullptr;
  CopyList(l, copy);
  ASSERT_EQ(copy->Count, n);
  bool same = true;
  // Stops at the first difference, and the single check after the loop reports it.
  for (int32_t i = 1; i <= n && same; ++i) same = GetString(copy, i) == std::string_view(std::to_string(i));
  EXPECT_TRUE(same);
  int32_t k = 0;
  EXPECT_TRUE(FindString(copy, "69999", k));
  EXPECT_EQ(k, 69999);
  FreeList(l);
  FreeList(copy);
}

}  // namespace
