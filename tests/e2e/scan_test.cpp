// Scan mode end to end: exact bytes of the file list, standard output, the
// console and the exit code, on fixture trees.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const char kNormalEnd[] = "\r\nПрограмма завершена нормально. Код завершения : 0.\r\n";
const char kLeftOutEnd[] = "\r\nПрограмма завершена нормально. Код завершения : 2.\r\n";
// How to map a drive closer, in the syntax of the host the program runs on.
std::string MapCloser() {
  return WineExe().empty()
             ? ": map a drive closer to it, as in DISKLIST_DRIVES='C=/;D=/host/folder' disklist D: LIST.TXT"
             : ": map a drive closer to it, as in set DISKLIST_DRIVES=C=C:\\;D=C:\\host\\folder, then disklist D: "
               "LIST.TXT";
}

long Epoch(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return long(timegm(&t));
}

// The DOS alias of a host name that begins with a dot and holds no other:
// two letters, the low 16 bits of its FNV-1a hash in hex, ~1.
std::string DotAlias(const std::string& host) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : host) h = (h ^ c) * 0x01000193u;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%c%04X~1", std::toupper(host[1]), std::toupper(host[2]), h & 0xFFFF);
  return buf;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A file line of the list (ASCII name, already in lower case).
std::string FileLine(const std::string& name, long long size, const std::string& when) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-12s\t%9lld\t", name.c_str(), size);
  return buf + when;
}

// The file bytes of blocks of lines: CR LF after each, an empty line after each block.
std::string ListFile(const std::vector<std::vector<std::string>>& blocks) {
  std::string r;
  for (auto& b : blocks) {
    for (auto& l : b) r += l + "\r\n";
    r += "\r\n";
  }
  return r;
}

struct Totals {
  long Files = 0, Dirs = 0;
};

// A console line naming something left out, shown after the progress of
// block entry After (-1: before any entry).
struct Note {
  int After;
  std::string Line;
};

// The console of one path: its line, the progress of every entry, the line end.
std::string PathConsole(const std::string& shownPath, const std::vector<std::string>& block, Totals& t,
                        const std::vector<Note>& notes = {}) {
  std::string r = "Scanning path: " + shownPath + " ...\r\n";
  long files = 0, dirs = 0;
  char buf[64];
  auto noteAfter = [&](int index) {
    for (const Note& n : notes)
      if (n.After == index) r += (index >= 0 ? "\r\n" : "") + n.Line + "\r\n";
  };
  noteAfter(-1);
  int index = 0;
  for (auto& l : block) {
    if (!l.empty() && l.back() == '\\') {
      dirs++;
      std::snprintf(buf, sizeof buf, "\rFiles: %6ld Dirs: %4ld", files, dirs);
    } else {
      files++;
      std::snprintf(buf, sizeof buf, "\rFiles: %6ld", files);
    }
    r += buf;
    noteAfter(index++);
  }
  t.Files += files;
  t.Dirs += dirs;
  return r + "\r\n";
}

std::string TotalsConsole(const Totals& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "TOTAL:\r\nFiles: %6ld Dirs: %4ld\r\n", t.Files, t.Dirs);
  return buf;
}

const std::string kMarch7 = "07-03-1998 14:05:30";
const std::string kNewYear = "31-12-2025 23:59:58";

// Wine shows a Unix symbolic link with neither its own size nor its own
// time, so the tree disklist.exe scans under wine has no link.
bool WithLink() { return WineExe().empty(); }

// tree/: readme, abcdefgh.txt, .hidden, link -> sub, Long File Name.html,
// big.img (5 GiB, sparse), empty/, .git/config, sub/x.exe, Папка/файл.txt
void BuildSmallTree(const std::string& tree) {
  long march7 = Epoch(1998, 3, 7, 14, 5, 30), newYear = Epoch(2025, 12, 31, 23, 59, 58);
  WriteFile(tree + "/readme", "hello");
  WriteFile(tree + "/abcdefgh.txt", "0123456789");
  WriteFile(tree + "/.hidden", "");
  WriteFile(tree + "/Long File Name.html", "<p/>");
  WriteFile(tree + "/.git/config", "[core]\n");
  WriteFile(tree + "/sub/x.exe", std::string(1000, 'x'));
  WriteFile(tree + "/Папка/файл.txt", "ж");
  MakeDirs(tree + "/empty");
  WriteFile(tree + "/big.img", "");
  ASSERT_EQ(truncate((tree + "/big.img").c_str(), 5LL << 30), 0);
  if (WithLink()) {
    ASSERT_EQ(symlink("sub", (tree + "/link").c_str()), 0);
    SetMTime(tree + "/link", march7);
  }
  for (const char* f : {"readme", "abcdefgh.txt", ".hidden", "Long File Name.html", ".git/config", "sub/x.exe"})
    SetMTime(tree + "/" + f, march7);
  SetMTime(tree + "/big.img", newYear);
  SetMTime(tree + "/Папка/файл.txt", newYear);
}

// The block of the small tree scanned as root, in code page 866.
std::vector<std::string> SmallTreeBlock(const std::string& root, bool longNames) {
  std::string p = longNames ? Lower(root) : "";
  std::string gitDir = root + DotAlias(".git") + "\\";
  std::string cyrDir = root + ToCp866("ПАПКА") + "\\";
  std::vector<std::string> block = {
      root,
      FileLine(p + "abcdefgh.txt", 10, kMarch7),
      FileLine(p + "big.img", 5LL << 30, kNewYear),
      FileLine(p + Lower(DotAlias(".hidden")), 0, kMarch7),
      FileLine(p + "link", 3, kMarch7),
      FileLine(p + "loe9f5~1.htm", 4, kMarch7),
      FileLine(p + "readme", 5, kMarch7),
      root + "EMPTY\\",
      gitDir,
      FileLine((longNames ? Lower(gitDir) : "") + "config", 7, kMarch7),
      root + "SUB\\",
      FileLine((longNames ? Lower(root) + "sub\\" : "") + "x.exe", 1000, kMarch7),
      cyrDir,
      // файл.txt, 2 bytes in UTF-8
      ToCp866(longNames ? Lower(root) + "папка\\файл.txt" : "файл.txt") +
          std::string(longNames ? 0 : 4, ' ') + "\t        2\t" + kNewYear,
  };
  if (!WithLink()) block.erase(block.begin() + 4);
  return block;
}

struct Fixture {
  TempTree Dir;
  RunOptions Options;
  Fixture() {
    MakeDirs(Dir / "tree");
    MakeDirs(Dir / "out");
    Options.Drives = "C=" + (Dir / "tree") + ";D=" + (Dir / "out");
    Options.Cwd = Dir.Path;
  }
  RunResult Run(std::vector<std::string> args) {
    Options.Args = std::move(args);
    return RunDisklist(Options);
  }
  std::string List() { return ReadFile(Dir / "out/list.txt"); }
};

TEST(Scan, SmallTreeExactBytes) {
  Fixture f;
  BuildSmallTree(f.Dir / "tree");
  RunResult r = f.Run({"C:", "D:\\LIST.TXT"});
  std::vector<std::string> block = SmallTreeBlock("C:\\", false);
  Totals t;
  std::string console = PathConsole("C:", block, t);
  EXPECT_EQ(t.Files, WithLink() ? 9 : 8);
  EXPECT_EQ(t.Dirs, 5);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(f.List(), ListFile({block}));
  EXPECT_EQ(Screen(r.Err), Screen(BannerText() + FromCp866(console) + TotalsConsole(t) + kNormalEnd));
}

TEST(Scan, LongNamesTwoPathsAndMissingPath) {
  Fixture f;
  BuildSmallTree(f.Dir / "tree");
  // Lower case and Cyrillic on the command line: paths are taken in upper case.
  RunResult r = f.Run({"/L", "c:\\папка", "C:\\NOPE", "c:\\sub", "d:\\list.txt"});
  std::string cyr = "C:\\" + ToCp866("ПАПКА") + "\\";
  std::vector<std::string> cyrBlock = {cyr, ToCp866("c:\\папка\\файл.txt\t        2\t") + kNewYear};
  std::vector<std::string> subBlock = {"C:\\SUB\\", FileLine("c:\\sub\\x.exe", 1000, kMarch7)};
  Totals t;
  std::string console =
      PathConsole("C:\\" + ToCp866("ПАПКА"), cyrBlock, t) +
      PathConsole("C:\\NOPE", {}, t, {{-1, ToCp866("Left out C:\\NOPE (not found): error 3 \"Путь не найден\"")}}) +
      PathConsole("C:\\SUB", subBlock, t);
  EXPECT_EQ(r.ExitCode, 2) << "a missing path is named and tells in the exit code";
  EXPECT_EQ(f.List(), ListFile({cyrBlock, {}, subBlock}));
  EXPECT_EQ(Screen(r.Err), Screen(BannerText() + FromCp866(console) + TotalsConsole(t) + kLeftOutEnd));

  // The whole tree with long names: every file line carries its path.
  RunResult whole = f.Run({"/Long", "C:", "D:\\WHOLE.TXT"});
  EXPECT_EQ(whole.ExitCode, 0);
  EXPECT_EQ(ReadFile(f.Dir / "out/whole.txt"), ListFile({SmallTreeBlock("C:\\", true)}));
}

TEST(Scan, AllDrivesToStandardOutput) {
  Fixture f;
  BuildSmallTree(f.Dir / "tree");
  WriteFile(f.Dir / "e/one.txt", "1");
  SetMTime(f.Dir / "e/one.txt", Epoch(1998, 3, 7, 14, 5, 30));
  f.Options.Drives = "E=" + (f.Dir / "e") + ";C=" + (f.Dir / "tree") + ";F=" + (f.Dir / "absent");
  RunResult r = f.Run({"/All"});
  std::vector<std::string> c = SmallTreeBlock("C:\\", false);
  std::vector<std::string> e = {"E:\\", FileLine("one.txt", 1, kMarch7)};
  Totals t;
  std::string console = PathConsole("C:", c, t) + PathConsole("E:", e, t);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, ListFile({c, e}));
  EXPECT_EQ(Screen(r.Err), Screen(BannerText() + FromCp866(console) + TotalsConsole(t) + kNormalEnd));
}

TEST(Scan, SecondRunAppends) {
  Fixture f;
  WriteFile(f.Dir / "tree/a.txt", "a");
  SetMTime(f.Dir / "tree/a.txt", Epoch(1998, 3, 7, 14, 5, 30));
  std::vector<std::string> block = {"C:\\", FileLine("a.txt", 1, kMarch7)};
  ASSERT_EQ(f.Run({"C:", "D:\\LISTS\\ALL.TXT"}).ExitCode, 0);
  EXPECT_EQ(ReadFile(f.Dir / "out/lists/all.txt"), ListFile({block})) << "file and folder created";
  ASSERT_EQ(f.Run({"C:", "D:\\LISTS\\ALL.TXT"}).ExitCode, 0);
  EXPECT_EQ(ReadFile(f.Dir / "out/lists/all.txt"), ListFile({block, block}));
}

TEST(Scan, NoPathToScanTouchesNothing) {
  Fixture f;
  WriteFile(f.Dir / "tree/a.txt", "a");
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"single positional parameter", {"D:\\LIST.TXT"}},
      {"switches only", {"/L"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = f.Run(row.args);
    EXPECT_EQ(r.ExitCode, 1) << "nothing was done";
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, BannerText() +
                         "Nothing scanned: name the paths to scan, then the list file (disklist PATH... LISTFILE)\r\n" +
                         TotalsConsole(Totals()) + "\r\nПрограмма завершена нормально. Код завершения : 1.\r\n");
    EXPECT_FALSE(Exists(f.Dir / "out/list.txt"));
  }
}

TEST(Scan, TreeDeeperThanAPathEndsTheRun) {
  Fixture f;
  // Ten levels of eight letters: C:\ + 8 levels and *.* is 78 characters,
  // a ninth level would need 87, so levels 9 and 10 are left out.
  std::string host = f.Dir / "tree", dos = "C:\\";
  std::vector<std::string> block = {dos};
  for (int level = 1; level <= 10; level++) {
    host += "/dddddddd";
    dos += "DDDDDDDD\\";
    WriteFile(host + "/f.txt", "f");
    SetMTime(host + "/f.txt", Epoch(1998, 3, 7, 14, 5, 30));
    if (level <= 8) {
      block.push_back(dos);
      block.push_back(FileLine("f.txt", 1, kMarch7));
    }
    if (level == 7) {
      WriteFile(host + "/xa.txt", "");
      SetMTime(host + "/xa.txt", Epoch(1998, 3, 7, 14, 5, 30));
      block.push_back(FileLine("xa.txt", 0, kMarch7));
    }
  }
  RunResult r = f.Run({"C:", "D:\\LIST.TXT"});
  Totals t;
  std::string ninth = dos.substr(0, dos.size() - 9);
  std::string console =
      PathConsole("C:", block, t, {{int(block.size()) - 1, "Left out " + ninth + " (path over 79 characters)" + MapCloser()}});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(f.List(), ListFile({block}));
  EXPECT_EQ(Screen(r.Err), Screen(BannerText() + console + TotalsConsole(t) + kLeftOutEnd));

  // A named path of 67 characters has no room for its backslash: it is left
  // out whole, not cut to a search for X*.* in the folder above.
  std::string named = "C:\\" + std::string(7 * 9, 'D');
  for (int i = 1; i <= 7; i++) named[3 + 9 * i - 1] = '\\';
  named += "X";
  ASSERT_EQ(named.size(), 67u);
  RunResult cut = f.Run({named, "D:\\CUT.TXT"});
  Totals none;
  EXPECT_EQ(ReadFile(f.Dir / "out/cut.txt"), "\r\n");
  EXPECT_EQ(cut.ExitCode, 2);
  EXPECT_EQ(cut.Err, BannerText() +
                         PathConsole(named, {}, none, {{-1, "Left out " + named + " (path over 67 characters)" + MapCloser()}}) +
                         TotalsConsole(none) + kLeftOutEnd);
}

// One folder of 70,000 files, shared by the tests that need a big tree.
class BigScan : public ::testing::Test {
 protected:
  static TempTree* Big;
  static void SetUpTestSuite() {
    Big = new TempTree;
    char name[32];
    for (int i = 0; i < 70000; i++) {
      std::snprintf(name, sizeof name, "/many/f%05d.txt", i);
      WriteFile(Big->Path + name, "");
      SetMTime(Big->Path + name, Epoch(2001, 2, 3, 4, 5, 6));
    }
    WriteFile(*Big / "small/a.txt", "a");
    SetMTime(*Big / "small/a.txt", Epoch(1998, 3, 7, 14, 5, 30));
    MakeDirs(*Big / "out");
  }
  static void TearDownTestSuite() { delete Big; }
  RunOptions Options() {
    RunOptions o;
    o.Drives = "C=" + Big->Path + ";D=" + (*Big / "out");
    o.Cwd = Big->Path;
    return o;
  }
};
TempTree* BigScan::Big = nullptr;

TEST_F(BigScan, FolderOfSeventyThousandFiles) {
  RunOptions o = Options();
  o.Args = {"C:\\MANY", "D:\\MANY.TXT"};
  RunResult r = RunDisklist(o);
  std::vector<std::string> block = {"C:\\MANY\\"};
  char name[32];
  for (int i = 0; i < 70000; i++) {
    std::snprintf(name, sizeof name, "f%05d.txt", i);
    block.push_back(FileLine(name, 0, "03-02-2001 04:05:06"));
  }
  Totals t;
  std::string console = PathConsole("C:\\MANY", block, t);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(ReadFile(*Big / "out/many.txt") == ListFile({block})) << "the list differs";
  EXPECT_TRUE(Screen(r.Err) == Screen(BannerText() + console + TotalsConsole(t) + kNormalEnd)) << "the console differs";
  EXPECT_NE(r.Err.find("TOTAL:\r\nFiles:  70000 Dirs:    1\r\n"), std::string::npos);
}

TEST_F(BigScan, CtrlBreakKeepsOnlyFinishedBlocks) {
  RunOptions o = Options();
  o.Args = {"C:\\SMALL", "C:\\MANY", "C:\\SMALL", "D:\\BREAK.TXT"};
  o.Signal = SIGINT;
  o.SignalAfter = "Scanning path: C:\\MANY";
  RunResult r = RunDisklist(o);
  std::vector<std::string> small = {"C:\\SMALL\\", FileLine("a.txt", 1, kMarch7)};
  Totals t;
  std::string first = Screen(BannerText() + PathConsole("C:\\SMALL", small, t) + "Scanning path: C:\\MANY ...\r\n");
  EXPECT_EQ(r.ExitCode, 2) << "a path was not saved: the run is not whole";
  EXPECT_EQ(ReadFile(*Big / "out/break.txt"), ListFile({small}));
  std::string screen = Screen(r.Err);
  EXPECT_EQ(screen.substr(0, first.size()), first);
  EXPECT_NE(screen.find("\r\nStopped by Ctrl-Break: C:\\MANY was not saved to D:\\BREAK.TXT, nor the path after it\r\n"),
            std::string::npos)
      << "the stop says what it cost";
  EXPECT_EQ(r.Err.find("TOTAL:"), std::string::npos) << "the run stops inside the second path";
  ASSERT_GE(r.Err.size(), NormalEnd(2).size());
  EXPECT_EQ(r.Err.substr(r.Err.size() - NormalEnd(2).size()), NormalEnd(2));
}

}  // namespace
