#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/item_list.h"
#include "lists/text_arena.h"

namespace {

std::string TextOf(const uint8_t* kept) { return std::string(ItemText(kept)); }

TEST(TextArena, KeepsEveryTextWholeAcrossBlocks) {
  TextArena a{};
  // Three megabytes of texts of every length: the first blocks are full and
  // no text is split between two.
  std::vector<std::string> texts;
  std::vector<const uint8_t*> kept;
  for (int i = 0; i < 24000; i++) {
    texts.push_back(std::string(size_t(i % 256), char('a' + i % 26)) + std::to_string(i));
    if (texts.back().size() > 255) texts.back().resize(255);
    kept.push_back(KeepText(a, texts.back()));
  }
  ASSERT_EQ(a.Count, int32_t(texts.size()));
  TextCursor c = FirstText(a);
  for (size_t i = 0; i < texts.size(); i++) {
    SCOPED_TRACE("text " + std::to_string(i));
    ASSERT_EQ(TextOf(kept[i]), texts[i]);
    ASSERT_EQ(NextText(c), texts[i]);  // the walk meets them in the order kept
  }
  FreeArena(a);
  EXPECT_EQ(a.First, nullptr);
  EXPECT_EQ(a.Count, 0);
  // An emptied arena serves again.
  EXPECT_EQ(TextOf(KeepText(a, "again")), "again");
  FreeArena(a);
}

TEST(TextArena, CutsATextTo255AndKeepsEmptyOnes) {
  TextArena a{};
  EXPECT_EQ(TextOf(KeepText(a, std::string(300, 'x'))), std::string(255, 'x'));
  EXPECT_EQ(TextOf(KeepText(a, "")), "");
  std::string_view none[] = {"", ""};
  EXPECT_EQ(TextOf(KeepJoined(a, none, 2)), "");
  // Joined parts are cut as one text, inside the part that crosses 255.
  std::string head(200, 'h'), tail(100, 't');
  std::string_view parts[] = {head, "--", tail};
  EXPECT_EQ(TextOf(KeepJoined(a, parts, 3)), head + "--" + std::string(53, 't'));
  std::string_view pair[] = {"C:\\A\\", "x.dat"};
  EXPECT_EQ(TextOf(KeepJoined(a, pair, 2)), "C:\\A\\x.dat");
  FreeArena(a);
}

TEST(TextArena, ItemsSharingArenaTextsLeaveItToTheArena) {
  TextArena a{};
  ItemList* l = nullptr;
  CreateList(l);
  for (const char* t : {"one", "two", "three"}) AppendItem(l, KeepText(a, t), 0);
  EXPECT_EQ(GetString(l, 2), "two");
  FreeList(l);  // the nodes only: the texts stay the arena's
  FreeArena(a);
}

}  // namespace
