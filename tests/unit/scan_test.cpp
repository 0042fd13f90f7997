// The directory walker on real trees through the drive map, and the lines
// of the file list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths/drive_map.h"
#include "platform/listing/read_ahead.h"
#include "scan/file_list.h"
#include "scan/walker.h"
#include "support/temp_tree.h"
#include "text/console_write.h"
#include "text/strings.h"

namespace {

// --- fixtures -------------------------------------------------------------

struct HostTree {
  // Declared before Root, whose initialiser reads Tree.Path: members are initialised in the order
  // declared.
  TempTree Tree;
  std::string Root = Tree.Path;
  void Dir(const std::string& rel) { mkdir((Root + "/" + rel).c_str(), 0777); }
  // The folder must exist already: fopen gives null otherwise, and fclose needs an open file. The
  // file is left empty.
  void File(const std::string& rel) { std::fclose(std::fopen((Root + "/" + rel).c_str(), "w")); }
  // A relative target is stored as given and resolved from the folder holding the link: "sub" for
  // a link in the root leads to Root/sub.
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (Root + "/" + rel).c_str()), 0);
  }
  // Maps drive C to the tree's root.
  void MapAsC() {
    std::string error;
    ASSERT_EQ(DriveMapStart(("C=" + Root).c_str(), error), 0) << error;
  }
};

// The DOS alias of a host name beginning with a dot and holding no other
// dot: two letters, four hex digits of the FNV-1a hash, ~1.
std::string DotAlias(const std::string& host) {
  // Needs at least two characters after the dot, as host[1] and host[2] become the letters. The
  // hash runs over the whole name, dot included and in its host case, and wraps at 32 bits.
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : host) h = (h ^ c) * 0x01000193u;
  char buf[16];
  // The low 16 bits as four padded digits make the alias 2 + 4 + 2 = 8 characters long: .hidden
  // gives HI, four digits, ~1.
  std::snprintf(buf, sizeof buf, "%c%c%04X~1", std::toupper(host[1]), std::toupper(host[2]), h & 0xFFFF);
  return buf;
}

// Shared by Record and the tests; a test that calls WalkTree itself has to clear it first, as Walk
// does for its own calls.
std::vector<std::string> gCalls;

// Records "dir|name|attr" where attr is d (directory), h (hidden), s (system) or f.
void Record(const Str79& dir, const FindRecord& e) {
  // The order of the checks decides for mixed attributes: a directory is d whatever else is set,
  // and system goes before hidden, so an entry with both is s.
  char kind = (e.Attr & AttrDirectory) ? 'd' : (e.Attr & AttrSystem) ? 's' : (e.Attr & AttrHidden) ? 'h' : 'f';
  gCalls.push_back(dir.Str() + "|" + (kind == 'd' ? std::string() : e.Name.Str()) + "|" + kind);
}

std::vector<std::string> Walk(const std::string& start, const std::string& mask, ListFiles listFiles = ListFiles::Yes,
                              OmitDirLines omitDirs = OmitDirLines::No) {
  gCalls.clear();
  WalkTree(start, mask, listFiles, omitDirs, Record);
  return gCalls;
}

// root: A.TXT, .hidden, LINK -> SUB, EMPTY/, .hdir/F.TXT, SUB/X.EXE, SUB/Y.TXT
void BuildSmallTree(HostTree& t) {
  t.File("a.txt");
  t.File(".hidden");
  t.Dir("empty");
  t.Dir(".hdir");
  t.File(".hdir/f.txt");
  t.Dir("sub");
  t.File("sub/x.exe");
  t.File("sub/y.txt");
  t.Link("sub", "link");
}

// --- walker ---------------------------------------------------------------

TEST(Walker, PassesInOrderOnSmallTree) {
  HostTree t;
  BuildSmallTree(t);
  t.MapAsC();
  const std::string hidFile = DotAlias(".hidden");
  const std::string hidDir = "C:\\" + DotAlias(".hdir") + "\\";
  // Names sort as EMPTY < HD..~1 < SUB and A.TXT < HI..~1 < LINK.
  ASSERT_LT(std::string("EMPTY"), DotAlias(".hdir"));
  // The wants below fix the order of the folders, and the alias digits come from a hash, so the
  // order is checked before it is relied on.
  ASSERT_LT(DotAlias(".hdir"), std::string("SUB"));
  struct Row {
    const char* name;
    std::string start, mask;
    ListFiles listFiles;
    OmitDirLines omitDirs;
    std::vector<std::string> want;
  } rows[] = {
      {"everything: own entry, files (hidden and link too), then each subdirectory",
       "C:", "*.*", ListFiles::Yes, OmitDirLines::No,
       {"C:\\||d", "C:\\|A.TXT|f", "C:\\|" + hidFile + "|h", "C:\\|LINK|s",
        "C:\\EMPTY\\||d",
        hidDir + "||d", hidDir + "|F.TXT|f",
        "C:\\SUB\\||d", "C:\\SUB\\|X.EXE|f", "C:\\SUB\\|Y.TXT|f"}},
      {"mask filters files only", "C:\\", "*.EXE", ListFiles::Yes, OmitDirLines::No,
       {"C:\\||d", "C:\\EMPTY\\||d", hidDir + "||d", "C:\\SUB\\||d", "C:\\SUB\\|X.EXE|f"}},
      {"no files: directories only", "C:", "*.*", ListFiles::No, OmitDirLines::No,
       {"C:\\||d", "C:\\EMPTY\\||d", hidDir + "||d", "C:\\SUB\\||d"}},
      {"no directory lines: files only", "C:", "*.*", ListFiles::Yes, OmitDirLines::Yes,
       {"C:\\|A.TXT|f", "C:\\|" + hidFile + "|h", "C:\\|LINK|s", hidDir + "|F.TXT|f",
        "C:\\SUB\\|X.EXE|f", "C:\\SUB\\|Y.TXT|f"}},
      {"subdirectory start gets its backslash and its own . entry", "C:\\SUB", "*.*", ListFiles::Yes, OmitDirLines::No,
       {"C:\\SUB\\||d", "C:\\SUB\\|X.EXE|f", "C:\\SUB\\|Y.TXT|f"}},
      {"start ending in a backslash is kept", "C:\\SUB\\", "*.*", ListFiles::Yes, OmitDirLines::No,
       {"C:\\SUB\\||d", "C:\\SUB\\|X.EXE|f", "C:\\SUB\\|Y.TXT|f"}},
      {"link named as start is followed", "C:\\LINK", "*.*", ListFiles::Yes, OmitDirLines::No,
       {"C:\\LINK\\||d", "C:\\LINK\\|X.EXE|f", "C:\\LINK\\|Y.TXT|f"}},
      {"missing start: nothing", "C:\\NOPE", "*.*", ListFiles::Yes, OmitDirLines::No, {}},
      {"empty directory: its own entry only", "C:\\EMPTY", "*.*", ListFiles::Yes, OmitDirLines::No, {"C:\\EMPTY\\||d"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Walk(row.start, row.mask, row.listFiles, row.omitDirs), row.want);
  }
}

TEST(Walker, RootOwnEntryIsMadeEvenWhenRootIsEmpty) {
  HostTree t;
  t.MapAsC();
  gCalls.clear();
  std::vector<uint8_t> attrs;
  WalkTree("C:", "*.*", ListFiles::Yes, OmitDirLines::No, [](const Str79& dir, const FindRecord& e) {
    gCalls.push_back(dir.Str());
    EXPECT_EQ(e.Attr, AttrDirectory);
  });
  EXPECT_EQ(gCalls, std::vector<std::string>{"C:\\"});
}

// What the callback does to SUB when it gets SUB's own line, between the
// folder's first pass and its others.
HostTree* gTree = nullptr;
// gTree is read only when gChange is set, so setting gChange back to null is enough to end the
// changes.
void (*gChange)(HostTree&) = nullptr;

// Records first, then changes the disk inside the callback, so the change falls after SUB's own
// line and before its files are handed over. The directory bit is tested because SUB's files come
// with the same dir.
void RecordAndChange(const Str79& dir, const FindRecord& e) {
  Record(dir, e);
  if (dir.Str() == "C:\\SUB\\" && (e.Attr & AttrDirectory) && gChange) gChange(*gTree);
}

TEST(Walker, AFolderChangedDuringItsPassesIsListedFromOneReading) {
  struct Row {
    const char* name;
    void (*change)(HostTree&);
    std::vector<std::string> want;
  } rows[] = {
      {"a file and a folder made meanwhile are not seen",
       [](HostTree& t) {
         t.File("sub/new.txt");
         t.Dir("sub/newdir");
       },
       {"C:\\SUB\\||d", "C:\\SUB\\|X.EXE|f", "C:\\SUB\\|Y.TXT|f"}},
      {"deleted and made again: none of the new folder's files",
       [](HostTree& t) {
         // The new folder has the same path but isn't the one that was read. Neither the old X.EXE
         // and Y.TXT nor NEW.TXT is expected, just the line passed before the change.
         std::filesystem::remove_all(t.Root + "/sub");
         t.Dir("sub");
         t.File("sub/new.txt");
       },
       {"C:\\SUB\\||d"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh tree for each row, since the change alters it.
    HostTree t;
    t.Dir("sub");
    t.File("sub/x.exe");
    t.File("sub/y.txt");
    t.MapAsC();
    gTree = &t;
    gChange = row.change;
    gCalls.clear();
    WalkTree("C:\\SUB", "*.*", ListFiles::Yes, OmitDirLines::No, RecordAndChange);
    gChange = nullptr;
    EXPECT_EQ(gCalls, row.want);
  }
}

TEST(Walker, FolderWhosePatternWouldPassSeventyNineIsLeftOut) {
  HostTree t;
  // C:\ + seven levels of eight letters: a 66-character path. Below it
  // ABCDE.FGH gives 76 characters, and with *.* exactly 79; ABCDEF.GHI one more.
  std::string host, dos = "C:\\";
  // Each turn adds nine characters, eight letters and a backslash: 3 + 7 * 9 = 66. The folder is
  // made on each turn, as mkdir needs its parent.
  for (int i = 0; i < 7; i++) {
    host += "dddddddd/";
    dos += "DDDDDDDD\\";
    t.Dir(host);
  }
  ASSERT_EQ(dos.size(), 66u);
  // Each of the two folders holds a file, so a walk into it would show: IN.TXT must be there,
  // while for ABCDEF.GHI neither its own line nor OUT.TXT may appear.
  t.Dir(host + "abcde.fgh");
  t.File(host + "abcde.fgh/in.txt");
  t.Dir(host + "abcdef.ghi");
  t.File(host + "abcdef.ghi/out.txt");
  t.MapAsC();
  std::vector<std::string> calls = Walk(dos, "*.*");
  std::vector<std::string> want = {dos + "||d", dos + "ABCDE.FGH\\||d", dos + "ABCDE.FGH\\|IN.TXT|f"};
  EXPECT_EQ(calls, want);
}

TEST(Walker, StartPathThatWouldBeCutIsLeftOut) {
  HostTree t;
  // Both would be cut to C:\AAAAAAAA\...\ of 67 characters.
  std::string host, dos = "C:\\";
  for (int i = 0; i < 7; i++) {
    host += "aaaaaaaa/";
    dos += "AAAAAAAA\\";
    t.Dir(host);
  }
  t.Dir(host + "b");
  t.File(host + "b/in.txt");
  t.MapAsC();
  ASSERT_EQ(dos.size(), 66u);
  EXPECT_EQ(Walk(dos + "B", "*.*"), std::vector<std::string>{}) << "67 without backslash";
  EXPECT_EQ(Walk(dos + "B\\", "*.*"), std::vector<std::string>{}) << "68 with backslash";
  // With no files listed, the two lines are dos itself and dos + B\. So the same 68-character path
  // that is refused as a start is listed when reached from its parent.
  EXPECT_EQ(Walk(dos, "*.*", ListFiles::No).size(), 2u) << "66 is walked";
}

// What the read-ahead holds beyond the walker, on 16 workers, stays under
// its bound (a test's, lowered) whatever the folders hold, the walk the one
// of one thread. A bound of one byte leaves nearly every folder to the
// walker, which meets folders before they are queued.
TEST(Walker, ReadAheadKeepsItsBoundOnManyEmptyFolders) {
  HostTree t;
  t.Dir("e");
  for (int i = 0; i < 3000; i++) t.Dir("e/d" + std::to_string(i));
  for (int i = 0; i < 20; i++) {
    t.Dir("e/n" + std::to_string(i));
    for (int j = 0; j < 10; j++) {
      t.Dir("e/n" + std::to_string(i) + "/m" + std::to_string(j));
      t.File("e/n" + std::to_string(i) + "/m" + std::to_string(j) + "/x.txt");
    }
  }
  t.MapAsC();
  // The walk on one thread is the reference that the rows below are compared with, order included.
  setenv("DISKLIST_THREADS", "1", 1);
  std::vector<std::string> one = Walk("C:\\E", "*.*");
  // The start's own line, 3000 empty folders, 20 n folders, and for each of the 200 m folders its
  // line and its file: 3421.
  ASSERT_EQ(one.size(), 1u + 3000 + 20 + 20 * 10 * 2);
  // Workers add a listing read while there was room, and a listing's
  // folders not queued wait in a record of four bytes each.
  constexpr size_t kSlack = 64 << 10;
  struct Row {
    const char* name;
    size_t bound;
  } rows[] = {
      {"one byte", 1},
      {"64 KiB", 64 << 10},
      {"the default", 0},
  };
  setenv("DISKLIST_THREADS", "16", 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetReadAheadBound(row.bound);
    EXPECT_EQ(Walk("C:\\E", "*.*"), one);
    size_t peak = ReadAheadHeldPeak();
    // Without this, a run that read nothing ahead would pass the bound check with a peak of 0.
    EXPECT_GT(peak, 0u) << "no read-ahead";
    // For the one-byte row the limit is 1 + 65536 bytes; a bound of 0 is taken as 16 MiB, plus the
    // same slack.
    EXPECT_LE(peak, (row.bound ? row.bound : size_t(16) << 20) + kSlack);
  }
  // The bound and the variable outlive this test in the process, so both are put back.
  SetReadAheadBound(0);
  unsetenv("DISKLIST_THREADS");
}

// --- file-list lines ------------------------------------------------------

FindRecord Entry(const char* name, uint8_t attr, int64_t size, uint32_t time) {
  FindRecord r{};
  r.Name = name;
  r.Attr = attr;
  r.Size = size;
  // DOS packed form: in kMarch7 the year is 18 from 1980, giving 1998, and seconds are stored
  // halved, 15 for 30.
  r.Time = time;
  return r;
}

// 07-03-1998 14:05:30
constexpr uint32_t kMarch7 = (uint32_t(18) << 25) | (3u << 21) | (7u << 16) | (14u << 11) | (5u << 5) | 15u;

TEST(FileList, MakeListLine) {
  QuietOutput = true;
  struct Row {
    const char* name;
    const char* dir;
    FindRecord entry;
    bool longNames;
    // With short names a file line is the name padded to 12, a tab, the size right-aligned in
    // nine, a tab, then the time: 123 gets six spaces in front. A size of ten digits widens the
    // field instead of being cut.
    std::string want;
  } rows[] = {
      {"name without extension padded to 12", "C:\\", Entry("README", AttrArchive, 123, kMarch7), false,
       "readme      \t      123\t07-03-1998 14:05:30"},
      {"full 8.3 name fills the field", "C:\\", Entry("ABCDEFGH.TXT", AttrArchive, 1, kMarch7), false,
       "abcdefgh.txt\t        1\t07-03-1998 14:05:30"},
      {"long names: path then name, no padding", "C:\\DOS\\", Entry("COMMAND.COM", AttrArchive, 0, kMarch7), true,
       "c:\\dos\\command.com\t        0\t07-03-1998 14:05:30"},
      {"ten digits are written whole", "C:\\", Entry("BIG", AttrArchive, 1234567890, kMarch7), false,
       "big         \t1234567890\t07-03-1998 14:05:30"},
      {"5 GiB keeps its size", "C:\\", Entry("HUGE.IMG", AttrArchive, int64_t(5) << 30, kMarch7), false,
       "huge.img    \t5368709120\t07-03-1998 14:05:30"},
      // ФАЙЛ.ТХТ -> файл.тхт
      {"Cyrillic name in lower case", "C:\\", Entry("\x94\x80\x89\x8B.\x92\x95\x92", AttrArchive, 7, kMarch7), false,
       "\xE4\xA0\xA9\xAB.\xE2\xE5\xE2    \t        7\t07-03-1998 14:05:30"},
      {"hidden and system files are file lines", "C:\\", Entry("LINK", AttrSystem | AttrHidden, 3, kMarch7), false,
       "link        \t        3\t07-03-1998 14:05:30"},
      // c:\папка\ -> C:\ПАПКА\ .
      {"directory line is the path in upper case", "c:\\\xAF\xA0\xAF\xAA\xA0\\", Entry(".", AttrDirectory, 0, kMarch7),
       false, "C:\\\x8F\x80\x8F\x8A\x80\\"},
      {"directory line ignores long names", "C:\\DOS\\", Entry(".", AttrDirectory | AttrHidden, 0, 0), true,
       "C:\\DOS\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The switch and both counters are globals that MakeListLine works with, so each row sets them
    // anew.
    LongNames = row.longNames;
    FileCount = DirCount = 0;
    bool isDir = row.entry.Attr & AttrDirectory;
    EXPECT_EQ(MakeListLine(Str79(row.dir), row.entry).Str(), row.want);
    EXPECT_EQ(FileCount, isDir ? 0 : 1);
    EXPECT_EQ(DirCount, isDir ? 1 : 0);
  }
  LongNames = false;
  QuietOutput = false;
}

TEST(FileList, ScanPathFillsListInWalkOrder) {
  HostTree t;
  t.Dir("sub");
  t.File("sub/x.exe");
  t.File("a.txt");
  t.MapAsC();
  QuietOutput = true;
  FileCount = DirCount = 0;
  LineStore list;
  ScanPath("C:", "*.*", ListFiles::Yes, OmitDirLines::No, list);
  // The pointer must not be left on list, which is a local of this test.
  EXPECT_EQ(CurrentScanList, nullptr);
  std::vector<std::string> lines;
  LineCursor at;
  std::string_view line;
  while (NextLine(list, at, line)) lines.push_back(std::string(line.substr(0, 12)));
  EXPECT_EQ(lines, (std::vector<std::string>{"C:\\", "a.txt       ", "C:\\SUB\\", "x.exe       "}));
  EXPECT_EQ(FileCount, 2);
  EXPECT_EQ(DirCount, 2);
  EXPECT_EQ(list.Count, 4);

  // The same list goes in without FreeLines in between: ScanPath has to empty it itself.
  ScanPath("C:\\NOPE", "*.*", ListFiles::Yes, OmitDirLines::No, list);
  EXPECT_EQ(list.Count, 0) << "a missing path gives an empty list, the lines of the one before gone";
  FreeLines(list);
  QuietOutput = false;
}

}  // namespace
