// The compact line store, plain and packed: lines come back as they went
// in, across blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lists/line_store.h"

namespace {

// Reads from the first line to the end with a cursor of its own, so calling it does not disturb
// another reader. The lines are copied into strings and can be compared after the store is freed.
std::vector<std::string> Read(const LineStore& s) {
  std::vector<std::string> out;
  LineCursor at;
  std::string_view line;
  while (NextLine(s, at, line)) out.emplace_back(line);
  return out;
}

// Runs every row both plain and packed. Only what comes back is compared, so the way lines are
// laid out in blocks may change without touching this test.
TEST(LineStore, LinesOfEveryLengthComeBackInOrderAcrossBlocks) {
  struct Row {
    const char* Name;
    size_t Lines;
  };
  const Row rows[] = {{"none", 0}, {"one block", 100}, {"many blocks, lines ending at block edges", 3000}};
  for (LinePacking packing : {LinePacking::Plain, LinePacking::Packed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.Name) + (packing == LinePacking::Packed ? ", packed" : ", plain"));
      LineStore s;
      s.Packing = packing;
      std::vector<std::string> in;
      for (size_t i = 0; i < row.Lines; i++) {
        in.push_back(std::string(i * 37 % 256, char('a' + i % 26)));  // empty lines too
        AppendLine(s, in.back());
      }
      EXPECT_EQ(s.Count, int32_t(row.Lines));
      EXPECT_EQ(Read(s), in);
      FreeLines(s);
      // A freed store must count and read as empty.
      EXPECT_EQ(s.Count, 0);
      EXPECT_TRUE(Read(s).empty());
    }
  }
}

// Lines against the line before: longer or shorter, alike in runs of every
// length (15 and more take a second byte), or all alike.
// A line of n bytes, then that line with one byte changed at each place in turn.
std::vector<std::string> OneByteChangedAtEachPlace(size_t n) {
  std::vector<std::string> lines{std::string(n, 'a')};
  for (size_t k = 0; k < n; k++) {
    // Each line after the first two differs from its neighbour in two places: the old 'b' goes
    // back to 'a' and the next byte turns into 'b'. With n = 17 and k = 8 the neighbours share 7
    // bytes at the start and 8 at the end.
    lines.push_back(std::string(n, 'a'));
    lines.back()[k] = 'b';
  }
  return lines;
}

// The overlap row matters most for the packing: "ab" after "abab" matches both its first two and
// its last two bytes, and counting both would claim 4 shared bytes in a line of 2. The rows with
// runs of 14, 15 and more stand on both sides of the point where a length needs its second byte.
TEST(LineStore, PackedLinesComeBackWhateverTheyShareWithTheLineBefore) {
  struct Row {
    const char* Name;
    std::vector<std::string> Lines;
  } rows[] = {
      {"scan lines", {"T:\\", "f00000.dat  \t        0\t22-12-2026 20:26:12", "f00001.dat  \t        0\t22-12-2026 20:26:12",
                      "lo1a2b~1.htm\t       17\t22-12-2026 20:26:13", "", "T:\\SUB\\"}},
      {"start and end overlap in the shorter line", {"abab", "ab", "abab", "aaaa", "aa", "aaaaaa", "a", "a"}},
      {"a line the start of the one before, then its end", {"abcdef", "abc", "abcdef", "def", "abcdef"}},
      {"the same line again, then empty", {"same", "same", "", "", "same"}},
      {"bytes of every value", {"\xF0\xFF\x00x", std::string("\xF0\xFF\x00y", 4), std::string("\x00\x00", 2), "\xFF"}},
      {"runs of 15 and more alike and unlike",
       {std::string(40, 'a') + std::string(20, 'b'), std::string(15, 'a') + std::string(30, 'c') + std::string(15, 'b'),
        std::string(14, 'a') + "x" + std::string(16, 'c'), std::string(255, 'q')}},
      {"255 bytes against short lines", {std::string(255, 'x'), "x", std::string(255, 'x'), std::string(254, 'x') + "y"}},
      {"one byte changed at each place of two words", OneByteChangedAtEachPlace(17)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // A new store for each row, so a row's first line has no line before it to lean on.
    LineStore s;
    s.Packing = LinePacking::Packed;
    for (const std::string& line : row.Lines) AppendLine(s, line);
    EXPECT_EQ(Read(s), row.Lines);
    FreeLines(s);
  }
}

TEST(LineStore, PackedStoreKeepsLinesOfAScanInAFractionOfTheirBytes) {
  LineStore s;
  s.Packing = LinePacking::Packed;
  std::vector<std::string> in;
  size_t bytes = 0;
  char name[64];
  for (int i = 0; i < 20000; i++) {
    // Every line is 42 bytes, well within the buffer, and differs from its neighbour in a few
    // digits only, as the entries of a folder do.
    std::snprintf(name, sizeof name, "f%05d.dat  \t%9d\t22-12-2026 20:26:%02d", i, i % 7 * 100, i / 1000 % 60);
    in.push_back(name);
    bytes += in.back().size();
    AppendLine(s, in.back());
  }
  EXPECT_EQ(Read(s), in);
  size_t held = 0;
  for (const LineBlock& b : s.Blocks) held += b.Used;
  // 20000 lines of 42 bytes make 840000, so the blocks must use fewer than 420000, under 21 bytes
  // a line on average.
  EXPECT_LT(held, bytes / 2);
  FreeLines(s);
}

// The line after a release is not kept against a line released with it.
TEST(LineStore, PackedStoreStartsAfreshOnceReleased) {
  LineStore s;
  s.Packing = LinePacking::Packed;
  AppendLine(s, "C:\\DATA\\");
  FreeLines(s);
  // Both lines start with "C:\\D" and end in a backslash. If the store still compared with the
  // released line, those bytes would be left out and could not be read back.
  AppendLine(s, "C:\\DOCS\\");
  EXPECT_EQ(Read(s), std::vector<std::string>{"C:\\DOCS\\"});
  // Releasing drops the lines but keeps the chosen packing.
  EXPECT_EQ(s.Packing, LinePacking::Packed);
  FreeLines(s);
}

TEST(LineStore, LineOver255BytesIsCutTo255) {
  LineStore s;
  AppendLine(s, std::string(300, 'x'));
  // Fatal on purpose: the next line takes the first element.
  ASSERT_EQ(Read(s).size(), 1u);
  EXPECT_EQ(Read(s)[0], std::string(255, 'x'));
  FreeLines(s);
}

// The limit applies to the joined line, not to each part: 200 + 2 leaves 53 of the 100 bytes of
// tail. Two empty parts still make one line, an empty one.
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
  for (LinePacking packing : {LinePacking::Plain, LinePacking::Packed}) {
    SCOPED_TRACE(packing == LinePacking::Packed ? "packed" : "plain");
    LineStore s;
    s.Packing = packing;
    // All rows go into one store, so in packed mode a joined line is also kept against the one
    // before it.
    for (const Row& row : rows) AppendJoined(s, row.Parts.data(), row.Parts.size());
    std::vector<std::string> lines = Read(s);
    // Fatal on purpose, because the loop uses the same index for the lines read and for the rows.
    ASSERT_EQ(lines.size(), std::size(rows));
    for (size_t i = 0; i < lines.size(); i++) {
      SCOPED_TRACE(rows[i].Name);
      EXPECT_EQ(lines[i], rows[i].Line);
    }
    FreeLines(s);
  }
}

}  // namespace
