// The program's start: banner, usage text, switches, and the refusals that
// come before the banner.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "harness.h"

namespace {

// The leading line break is part of the expected text, since tests compare the console as one
// concatenated string.
const char kNormalEnd[] = "\r\nПрограмма завершена нормально. Код завершения : 0.\r\n";

std::string UsageText() {
  return "Run: DISKLIST ([C: D: ...] or [/All] FileName) or ([/Comp] and [/Skip=?????])\r\n"
         "Parameters:\r\n"
         "2) /Comp - comparing 2 lists: /Comp list1 list2 sameFN diffFN laterFN largFN\r\n"
         "  1. Newer list\r\n"
         "  2. Older list\r\n"
         "Will be created: \r\n"
         "  3. Same files list\r\n"
         "  4. Diff files list\r\n"
         "  5. Later files list\r\n"
         "  6. Larger files list\r\n"
         "  /Skip=filename - don't compare files in \"filename\" (default=DISKLIST.skp)\r\n"
         "2. /All - create list for all drives\r\n";
}

// Counts are right-aligned, files in 7 columns and folders in 5, so the spaces are part of the
// expectation.
const char kNoScanTotals[] = "TOTAL:\r\nFiles:      0 Dirs:    0\r\n";
const char kNothingScanned[] =
    "Nothing scanned: name the paths to scan, then the list file (disklist PATH... LISTFILE)\r\n";
const char kNothingDoneEnd[] = "\r\nПрограмма завершена нормально. Код завершения : 1.\r\n";

TEST(Driver, UsageWithoutParametersOrWithQuestionMark) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"no parameters", {}},
      {"/? alone", {"/?"}},
      {"/? among others", {"/Comp", "a", "b", "/?", "c"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions o;
    o.Args = row.args;
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "");
    // Equality over the whole stream: nothing may come between or after the three parts. The third
    // row shows that /? wins over /Comp, which with so few names would otherwise end in a
    // complaint about missing parameters.
    EXPECT_EQ(r.Err, BannerText() + UsageText() + kNormalEnd);
  }
}

TEST(Driver, DebugWritesOneMemoryLineAfterTheBanner) {
  TempTree dir;
  RunOptions o;
  o.Args = {"/Debug"};
  o.Drives = "C=" + dir.Path;
  o.Cwd = dir.Path;
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.ExitCode, 1) << "a switch alone asks for nothing that can be done";
  std::string banner = BannerText();
  // Stops the test when the banner is incomplete; the substr on the next line would throw on
  // output shorter than the banner.
  ASSERT_EQ(r.Err.substr(0, banner.size()), banner);
  std::string rest = r.Err.substr(banner.size());
  size_t eol = rest.find("\r\n");
  // Without a line end, eol + 2 would wrap round to 1 and the last comparison would look at the
  // wrong text.
  ASSERT_NE(eol, std::string::npos);
  EXPECT_TRUE(std::regex_match(rest.substr(0, eol), std::regex("MemAvail=[0-9]+  MaxAvail=[0-9]+"))) << rest;
  EXPECT_EQ(rest.substr(eol + 2), std::string(kNothingScanned) + kNoScanTotals + kNothingDoneEnd);
}

TEST(Driver, SwitchCaseAndMinusWords) {
  TempTree dir;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // What must stand between the banner and the closing report, to the byte.
    std::string afterBanner;
  } rows[] = {
      {"lower-case /comp selects compare mode", {"/comp", "a", "b"}, "Need 6 file-parameters!!!\r\n"},
      {"/Comp wins over /All", {"/All", "/COMP"}, "Need 6 file-parameters!!!\r\n"},
      {"-Comp is neither switch nor parameter, and said so",
       {"-Comp", "out.txt"},
       std::string("Ignored -Comp: this program's switches begin with /; /? lists them\r\n") + kNothingScanned +
           kNoScanTotals},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions o;
    o.Args = row.args;
    o.Drives = "C=" + dir.Path;
    o.Cwd = dir.Path;
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, 1) << "too few parameters: nothing done";
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, BannerText() + row.afterBanner + kNothingDoneEnd);
  }
  // A lone positional parameter names the output file but nothing is scanned into it.
  EXPECT_FALSE(Exists(dir / "out.txt"));
}

// The first row joins to 200 + 1 + 60 + 1 + 7 = 269 characters, past the limit of 255. The others
// keep a short command line and spoil the drive map instead.
TEST(Driver, RefusesBeforeTheBanner) {
  TempTree dir;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string drives;
    std::string mentions;
  } rows[] = {
      {"command line over 255 characters", {std::string(200, 'a'), std::string(60, 'b'), "out.txt"},
       "C=" + dir.Path, "255"},
      {"entry without =", {"out.txt"}, "C", "\"C\""},
      {"letter outside A-Z", {"out.txt"}, "1=/tmp", "\"1=/tmp\""},
      {"letter given twice", {"out.txt"}, "C=/tmp;c=/", "\"c="},
      {"relative host path", {"out.txt"}, "D=tmp", "\"D=tmp\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions o;
    o.Args = row.args;
    o.Drives = row.drives;
    o.Cwd = dir.Path;
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    // These words open the banner, so their absence shows that the refusal came first.
    EXPECT_EQ(r.Err.find("Disk contents"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(row.mentions), std::string::npos) << r.Err;
    // One line.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_FALSE(Exists(dir / "out.txt"));
  }
}

TEST(Driver, CommandLineOfExactly255CharactersRunsAnd256Refuses) {
  TempTree dir;
  RunOptions o;
  // Joined with single spaces: 249 + 1 + 2 + 1 + 2 = 255 characters.
  o.Args = {std::string(249, 'A'), "/L", "/L"};
  o.Drives = "C=" + dir.Path;
  o.Cwd = dir.Path;
  RunResult r = RunDisklist(o);
  EXPECT_NE(r.Err.find(kNothingScanned), std::string::npos) << "at the limit the line is read, not refused";
  // One more letter makes 256, the shortest line that is refused.
  o.Args[0] += 'A';
  EXPECT_EQ(RunDisklist(o).Err.find(kNothingScanned), std::string::npos) << "past it the line is refused";
  // At the limit the last word still comes through whole: it names the output
  // file (the path itself is too long to walk, so it is named as left out).
  o.Args = {std::string(249, 'A'), "x.txt"};
  // 249 + 1 + 5 = 255 again. Exit code 2 stands for the overlong path left out; the list is
  // created all the same, and the x.tx check below catches a name that lost its last letter.
  EXPECT_EQ(RunDisklist(o).ExitCode, 2);
  EXPECT_TRUE(Exists(dir / "x.txt"));
  EXPECT_FALSE(Exists(dir / "x.tx"));
}

TEST(Driver, ProgramWhosePathIsTooLongToKeep) {
  // C:\AAAAAAAA\...\HHHHHHHH\DISKLIST is 83 characters: more than a path holds.
  TempTree dir;
  std::string deep = dir.Path;
  // Eight folders of nine characters, slash included, add 72 to the drive's two, and \DISKLIST
  // adds 9: 83 in all.
  for (char c = 'a'; c <= 'h'; c++) deep += "/" + std::string(8, c);
  MakeDirs(deep);
  std::filesystem::copy_file(ProgramFile(), deep + "/" + ProgramName());
  RunOptions o;
  o.Exe = deep + "/" + ProgramName();
  o.Drives = "C=" + dir.Path;
  o.Cwd = dir.Path;
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.Err, BannerText() + UsageText() + kNormalEnd) << "the usage text names the program whole";

  // A path cut to fit would name a made-up skip file one folder up; the
  // program takes no default skip file instead.
  auto line = [](const char* name) { return std::string(name) + "\t        1\t01-01-2020 10:00:00\r\n"; };
  WriteFile(dir / "new.txt", line("a") + line("b"));
  // Planted where a shortened path would lead. If it were taken as the skip list, b would be left
  // out of the comparison and be missing from d.txt.
  WriteFile(dir.Path + "/aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/gggggggg/hdisk.skp", "b\r\n");
  o.Args = {"/Comp", "NEW.TXT", "OLD.TXT", "S.TXT", "D.TXT", "L.TXT", "G.TXT"};
  r = RunDisklist(o);
  EXPECT_EQ(r.ExitCode, 2) << "the older list is missing";
  // With no older list to match, both names count as different. The upper-case D.TXT of the
  // command line reaches the host as d.txt.
  EXPECT_EQ(ReadFile(dir / "d.txt"), "a\r\nb\r\n");
}

}  // namespace
