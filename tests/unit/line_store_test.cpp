// The compact line store: lines come back as they went in, across blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/line_store.h"

namespace {

std::vector<std::string> Read(const LineStore& s) {
  std::vector<std::string> out;
  LineCursor at;
  std::string_view line;
  while (NextLine(s, at, line)) out.emplace_back(line);
  return out;
}

TEST(LineStore, LinesOfEveryLengthComeBackInOrderAcrossBlocks) {
  struct Row {
    const char* Name;
    size_t Lines;
  };
  const Row rows[] = {{"none", 0}, {"one block", 100}, {"many blocks, lines ending at block edges", 3000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    LineStore s;
    std::vector<std::string> in;
    for (size_t i = 0; i < row.Lines; i++) {
      in.push_back(std::string(i * 37 % 256, char('a' + i % 26)));  // empty lines too
      AppendLine(s, in.back());
    }
    EXPECT_EQ(s.Count, int32_t(row.Lines));
    EXPECT_EQ(Read(s), in);
    FreeLines(s);
    EXPECT_EQ(s.Count, 0);
    EXPECT_TRUE(Read(s).empty());
  }
}

TEST(LineStore, LineOver255BytesIsCutTo255) {
  LineStore s;
  AppendLine(s, std::string(300, 'x'));
  ASSERT_EQ(Read(s).size(), 1u);
  EXPECT_EQ(Read(s)[0], std::string(255, 'x'));
  FreeLines(s);
}

TEST(LineStore, JoinedPartsAreOneLineCutAsAWhole) {
  std::string head(200, 'h'), tail(100, 't');
  struct Row {
    const char* Name;
    std::vector<std::string_view> Parts;
    std::string Line;
  } rows[] = {
      {"a result line", {"C:\\A\\", "x.dat", "  =  ", "D:\\B\\", "x.dat"}, "C:\\A\\x.dat  =  D:\\B\\x.dat"},
      {"empty parts", {"", ""}, ""},
      {"cut inside the part that crosses 255", {head, "--", tail}, head + "--" + std::string(53, 't')},
  };
  LineStore s;
  for (const Row& row : rows) AppendJoined(s, row.Parts.data(), row.Parts.size());
  std::vector<std::string> lines = Read(s);
  ASSERT_EQ(lines.size(), std::size(rows));
  for (size_t i = 0; i < lines.size(); i++) {
    SCOPED_TRACE(rows[i].Name);
    EXPECT_EQ(lines[i], rows[i].Line);
  }
  FreeLines(s);
}

}  // namespace
