// Compare mode from the command line: the four result files byte for byte,
// the console and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The tests run the real program on lists in a temporary directory and compare what it leaves
// behind with text built here. Each one makes its own TempTree, takes its run options from InDir,
// starts the program with RunDisklist and then checks the exit code, the console text or the
// result files. TextFile and L write list lines in the form a scan gives them, while Counts and
// Progress rebuild the console text. Result files are appended to, so a test that runs the program
// repeatedly and checks their content must either expect the text again or remove the file first.
const char kNormalEnd[] = "\r\nПрограмма завершена нормально. Код завершения : 0.\r\n";
// Goes with exit code 2: the compare ran to its end, but an input named for it could not be read.
const char kLeftOutEnd[] = "\r\nПрограмма завершена нормально. Код завершения : 2.\r\n";
// Goes with exit code 1: the arguments were refused and no result file was created.
const char kNothingDoneEnd[] = "\r\nПрограмма завершена нормально. Код завершения : 1.\r\n";

// The line that ends every compare: how many lines each result list got.
std::string Counts(int same, int diff, int later, int larger) {
  return "Lines appended: same " + std::to_string(same) + ", diff " + std::to_string(diff) + ", later " +
         std::to_string(later) + ", larger " + std::to_string(larger) + "\r\n";
}

// The counts line of a compare with /Gone=.
std::string Counts(int same, int diff, int later, int larger, int gone) {
  // Cuts the two bytes of CR LF from the shorter form, adds the fifth count and puts the line end
  // back, so "larger 1\r\n" becomes "larger 1, gone 4\r\n". The first four counts thus keep one
  // wording in both forms.
  std::string c = Counts(same, diff, later, larger);
  return c.substr(0, c.size() - 2) + ", gone " + std::to_string(gone) + "\r\n";
}

// Returns text as a regular expression that matches exactly it.
std::string Literal(const std::string& text) {
  // In the replacement text $& stands for the matched character, so each special character gets a
  // backslash before it: "0." becomes "0\.". Without this the dots in the banner and the end line
  // would match any character, and brackets or plus signs would change the pattern.
  return std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
}

// Same order as the last four names in CompareArgs. The arguments are upper case and these are
// lower case, so the lookups also rely on the program creating its files under lower-case names.
const std::vector<std::string> kResultFiles = {"same.txt", "diff.txt", "later.txt", "larger.txt"};

// The order carries the meaning: newer list, older list, then the files for same, diff, later and
// larger. The vector is returned by value, so a test can add options to its own copy.
std::vector<std::string> CompareArgs() {
  return {"/Comp", "NEW.TXT", "OLD.TXT", "SAME.TXT", "DIFF.TXT", "LATER.TXT", "LARGER.TXT"};
}

// Lines (UTF-8 here) as a code page 866 text file with CR LF ends.
std::string TextFile(const std::vector<std::string>& lines) {
  // Lines are converted one by one and each gets its CR LF, the last one too. An empty string in
  // the list gives a blank line, and an empty list gives "", which is also how an empty file
  // reads.
  std::string s;
  for (const std::string& l : lines) s += ToCp866(l) + "\r\n";
  return s;
}

// A file line as the scan writes it: name padded to 12, size right-aligned in 9.
std::string L(const std::string& name, const std::string& size, const std::string& when) {
  // Widths are counted in characters because the program sees one byte per letter in code page
  // 866. "привет.txt" is 16 bytes in UTF-8 but 10 characters, so it gets 2 spaces; padding by
  // bytes would give none. Names longer than 12 and sizes longer than 9, such as "5000000000",
  // stay whole and push the line wider.
  std::string n = name;
  size_t chars = 0;
  for (unsigned char c : n) chars += (c & 0xC0) != 0x80;  // count characters, not UTF-8 bytes
  if (chars < 12) n += std::string(12 - chars, ' ');
  std::string s = size.size() < 9 ? std::string(9 - size.size(), ' ') + size : size;
  return n + "\t" + s + "\t" + when;
}

// Each count ends in a bare CR, so on a console the next one overwrites it. The number counts
// lines of the newer list, including directory, blank and skipped lines.
std::string Progress(int count) {
  std::string s;
  for (int i = 1; i <= count; i++) s += "File N: " + std::to_string(i) + "\r";
  return s;
}

// Drive C: and the working directory are the same place, so a relative NEW.TXT and a path such as
// C:\DATA both lead into the temporary tree.
RunOptions InDir(const TempTree& dir, std::vector<std::string> args) {
  RunOptions o;
  o.Args = std::move(args);
  o.Drives = "C=" + dir.Path;
  o.Cwd = dir.Path;
  return o;
}

// One run covers the rules for choosing an older partner and for writing result lines. Directory
// lines set the path for the names after them, so the order of the lines in both lists matters:
// moving one changes the expected paths.
TEST(Compare, HandMadeListsGiveEveryKindOfResultLine) {
  TempTree dir;
  const std::string t = "01-02-2020 10:00:00";
  const std::string newLongDir = "C:\\" + std::string(63, 'N') + "\\";  // 67 characters
  const std::string oldLongDir = "D:\\" + std::string(63, 'O') + "\\";
  const std::string longName(79, 'x');
  WriteFile(dir / "new.txt", TextFile({
                                 L("top.txt", "1", t),
                                 "C:\\",
                                 L("a.txt", "10", t),
                                 L("b.txt", "20", "01-02-2021 10:00:00"),
                                 L("c.txt", "5", t),
                                 L("new.txt", "1", t),
                                 L("skip.me", "1", t),
                                 "C:\\SKIPPED\\",
                                 L("d.txt", "5", t),
                                 L("f.txt", "3", t),
                                 "c:\\long\\привет.txt\t7\t" + t,
                                 L("e.txt", "1", t),
                                 L("big.iso", "5000000000", t),
                                 "",
                                 "  ???  ",
                                 L("A.TXT", "1", t),
                                 newLongDir + "MORE\\",
                                 L(longName, "1", t),
                             }));
  WriteFile(dir / "old.txt", TextFile({
                                 "D:\\OLD\\",
                                 L("a.txt", "10", t),
                                 L("b.txt", "10", t),
                                 L("c.txt", "9", t),
                                 L("привет.txt", "7", "01-02-2020 10:00:01"),
                                 L("big.iso", "4294967296", t),
                                 "D:\\E\\",
                                 L("d.txt", "1", "01-01-2019 10:00:00"),
                                 "D:\\L1\\",
                                 L("d.txt", "1", "01-01-2022 10:00:00"),
                                 "D:\\L2\\",
                                 L("d.txt", "2", "01-01-2022 10:00:00"),
                                 "D:\\X\\",
                                 L("f.txt", "4", t),
                                 "D:\\Y\\",
                                 L("f.txt", "3", t),
                                 L("old.only", "1", t),
                                 "",
                                 oldLongDir,
                                 L(longName, "2", t),
                             }));
  WriteFile(dir / "skip.lst", TextFile({"skip.me", "C:\\SKIPPED\\", "a.TXT", "привет.txt"}));
  std::vector<std::string> args = CompareArgs();
  args.push_back("/Skip=SKIP.LST");
  RunResult r = RunDisklist(InDir(dir, args));

  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "");
  // The newer list has 18 lines, so progress runs to 18 although some lines are skipped, blank or
  // directories. The ten diff lines include the ones that also appear in later or larger, so the
  // four counts do not add up to a number of files.
  EXPECT_EQ(Screen(r.Err), Screen(BannerText() + Progress(18) + "\r\n" + Counts(3, 10, 1, 3) + kNormalEnd));
  // Skip items match word 1 whole and with its case: a.TXT skips neither
  // a.txt nor A.TXT, and a bare привет.txt does not skip c:\long\привет.txt.
  EXPECT_EQ(ReadFile(dir / "same.txt"), TextFile({
                                            "C:\\a.txt  =  D:\\OLD\\a.txt",
                                            "C:\\f.txt  =  D:\\Y\\f.txt",
                                            "c:\\long\\привет.txt  =  D:\\OLD\\привет.txt",
                                        }));
  // c.txt shrank from 9 to 5 with an unchanged date, so it is here but in neither later nor
  // larger. A.TXT finds no partner although the older list has a.txt, since names are compared
  // with their case. The last line would be 67 + 79 + 6 + 67 + 79 = 298 characters and is cut to
  // 255, which leaves 36 of the x characters in the second name.
  EXPECT_EQ(ReadFile(dir / "diff.txt"), TextFile({
                                            "top.txt",
                                            "C:\\b.txt  <>  D:\\OLD\\b.txt",
                                            "C:\\c.txt  <>  D:\\OLD\\c.txt",
                                            "C:\\new.txt",
                                            "C:\\d.txt  <>  D:\\L1\\d.txt",
                                            "c:\\long\\e.txt",
                                            "c:\\long\\big.iso  <>  D:\\OLD\\big.iso",
                                            "c:\\long\\???",
                                            "c:\\long\\A.TXT",
                                            // directory cut to 67, line cut to 255
                                            (newLongDir + longName + "  <>  " + oldLongDir + longName).substr(0, 255),
                                        }));
  EXPECT_EQ(ReadFile(dir / "later.txt"), TextFile({"C:\\b.txt  ^  D:\\OLD\\b.txt"}));
  // Both sizes of big.iso are above what 32 bits can hold, the older one being exactly 2^32, so a
  // size cut to 32 bits would show up in this text.
  EXPECT_EQ(ReadFile(dir / "larger.txt"), TextFile({
                                              "C:\\b.txt  >  D:\\OLD\\b.txt  (20>10)",
                                              "C:\\d.txt  >  D:\\L1\\d.txt  (5>1)",
                                              "c:\\long\\big.iso  >  D:\\OLD\\big.iso  (5000000000>4294967296)",
                                          }));
}

// Here the program writes both lists itself, so the form a scan produces is tested together with
// the compare that reads it. The lists lie beside data, not in it, and so do not appear in the
// second scan.
TEST(Compare, TwoScansOfATreeBeforeAndAfterChanges) {
  TempTree dir;
  const long jan2020 = 1577880000;  // 01-01-2020 12:00:00 UTC
  WriteFile(dir / "data/keep.txt", "same");
  WriteFile(dir / "data/grow.txt", "small");
  WriteFile(dir / "data/shrink.txt", "a longer text");
  WriteFile(dir / "data/sub/gone.txt", "x");
  WriteFile(dir / "data/sub/touch.txt", "t");
  // Fixed times make the two scans comparable; otherwise a file would carry the moment at which
  // the test wrote it.
  for (const char* f : {"data/keep.txt", "data/grow.txt", "data/shrink.txt", "data/sub/gone.txt", "data/sub/touch.txt"})
    SetMTime(dir / f, jan2020);
  RunResult first = RunDisklist(InDir(dir, {"C:\\DATA", "LIST1.TXT"}));
  ASSERT_EQ(first.ExitCode, 0) << first.Err;

  WriteFile(dir / "data/grow.txt", "much larger now");
  SetMTime(dir / "data/grow.txt", jan2020 + 86400);
  // Writing the file moves its time, so the old time is put back: only the size differs, 13 bytes
  // before and 5 now. That must give a diff line and nothing in later or larger.
  WriteFile(dir / "data/shrink.txt", "short");
  SetMTime(dir / "data/shrink.txt", jan2020);
  SetMTime(dir / "data/sub/touch.txt", jan2020 + 3600);
  std::filesystem::remove(dir / "data/sub/gone.txt");
  WriteFile(dir / "data/sub/fresh.txt", "new");
  SetMTime(dir / "data/sub/fresh.txt", jan2020);
  RunResult second = RunDisklist(InDir(dir, {"C:\\DATA", "LIST2.TXT"}));
  ASSERT_EQ(second.ExitCode, 0) << second.Err;

  RunResult r = RunDisklist(InDir(
      dir, {"/Comp", "LIST2.TXT", "LIST1.TXT", "SAME.TXT", "DIFF.TXT", "LATER.TXT", "LARGER.TXT", "/Gone=GONE.TXT"}));
  EXPECT_EQ(r.ExitCode, 0);
  // keep.txt is the one same line. The four diff lines are grow, shrink, fresh and touch; grow and
  // touch are also later, grow is also larger, and gone.txt is the one older name without a newer
  // file.
  EXPECT_TRUE(r.Err.find("\r\n" + Counts(1, 4, 2, 1, 1) + kNormalEnd) != std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(dir / "gone.txt"), TextFile({"C:\\DATA\\SUB\\gone.txt"}));
  EXPECT_EQ(ReadFile(dir / "same.txt"), TextFile({"C:\\DATA\\keep.txt  =  C:\\DATA\\keep.txt"}));
  EXPECT_EQ(ReadFile(dir / "diff.txt"), TextFile({
                                            "C:\\DATA\\grow.txt  <>  C:\\DATA\\grow.txt",
                                            "C:\\DATA\\shrink.txt  <>  C:\\DATA\\shrink.txt",
                                            "C:\\DATA\\SUB\\fresh.txt",
                                            "C:\\DATA\\SUB\\touch.txt  <>  C:\\DATA\\SUB\\touch.txt",
                                        }));
  EXPECT_EQ(ReadFile(dir / "later.txt"), TextFile({
                                             "C:\\DATA\\grow.txt  ^  C:\\DATA\\grow.txt",
                                             "C:\\DATA\\SUB\\touch.txt  ^  C:\\DATA\\SUB\\touch.txt",
                                         }));
  EXPECT_EQ(ReadFile(dir / "larger.txt"), TextFile({"C:\\DATA\\grow.txt  >  C:\\DATA\\grow.txt  (15>5)"}));
}

// The counts line of a compare with /Path (and /Gone=, gone >= 0).
std::string PathCounts(int same, int diff, int later, int larger, int moved, int gone) {
  std::string c = Counts(same, diff, later, larger);
  c = c.substr(0, c.size() - 2) + ", moved " + std::to_string(moved);
  if (gone >= 0) c += ", gone " + std::to_string(gone);
  return c + "\r\n";
}

// A tree with readme.txt and notes.txt in many folders, scanned before and
// after a grown, a moved, a copied and a deleted file: with /Path each change
// names the right folders, where matching by name alone cannot tell them apart.
TEST(Compare, PathPairsEachFileWithTheOneAtItsPlace) {
  TempTree dir;
  const long jan2020 = 1577880000;  // 01-01-2020 12:00:00 UTC
  for (const char* f : {"data/a/readme.txt", "data/b/readme.txt", "data/c/readme.txt", "data/a/notes.txt",
                        "data/c/notes.txt", "data/d/notes.txt", "data/m/move.dat"}) {
    WriteFile(dir / f, "read me");
    SetMTime(dir / f, jan2020);
  }
  ASSERT_EQ(RunDisklist(InDir(dir, {"C:\\DATA", "LIST1.TXT"})).ExitCode, 0);

  WriteFile(dir / "data/b/readme.txt", "read me, and more");
  SetMTime(dir / "data/b/readme.txt", jan2020 + 86400);
  MakeDirs(dir / "data/n");
  std::filesystem::rename(dir / "data/m/move.dat", dir / "data/n/move.dat");
  MakeDirs(dir / "data/e");
  std::filesystem::copy_file(dir / "data/a/readme.txt", dir / "data/e/readme.txt");
  SetMTime(dir / "data/e/readme.txt", jan2020);
  std::filesystem::remove(dir / "data/d/notes.txt");
  ASSERT_EQ(RunDisklist(InDir(dir, {"C:\\DATA", "LIST2.TXT"})).ExitCode, 0);

  const std::vector<std::string> results = {"same.txt", "diff.txt", "later.txt", "larger.txt", "gone.txt"};
  auto compare = [&](const char* newer, const char* older, std::vector<std::string> extra) {
    for (const std::string& f : results) std::filesystem::remove(dir / f);
    std::vector<std::string> args = {"/Comp", newer, older, "SAME.TXT", "DIFF.TXT", "LATER.TXT", "LARGER.TXT",
                                     "/Gone=GONE.TXT"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunDisklist(InDir(dir, args));
  };
  RunResult r = compare("LIST2.TXT", "LIST1.TXT", {"/path"});  // in any case
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Err.find("\r\n" + PathCounts(5, 2, 1, 1, 1, 1) + kNormalEnd), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(dir / "same.txt"), TextFile({
                                            "C:\\DATA\\A\\notes.txt  =  C:\\DATA\\A\\notes.txt",
                                            "C:\\DATA\\A\\readme.txt  =  C:\\DATA\\A\\readme.txt",
                                            "C:\\DATA\\C\\notes.txt  =  C:\\DATA\\C\\notes.txt",
                                            "C:\\DATA\\C\\readme.txt  =  C:\\DATA\\C\\readme.txt",
                                            "C:\\DATA\\N\\move.dat  =  C:\\DATA\\M\\move.dat",
                                        }));
  EXPECT_EQ(ReadFile(dir / "diff.txt"), TextFile({
                                            "C:\\DATA\\B\\readme.txt  <>  C:\\DATA\\B\\readme.txt",
                                            "C:\\DATA\\E\\readme.txt",
                                        }));
  EXPECT_EQ(ReadFile(dir / "later.txt"), TextFile({"C:\\DATA\\B\\readme.txt  ^  C:\\DATA\\B\\readme.txt"}));
  EXPECT_EQ(ReadFile(dir / "larger.txt"), TextFile({"C:\\DATA\\B\\readme.txt  >  C:\\DATA\\B\\readme.txt  (17>7)"}));
  EXPECT_EQ(ReadFile(dir / "gone.txt"), TextFile({"C:\\DATA\\D\\notes.txt"}));

  // By name alone the grown file meets the first readme.txt, so does the
  // copy, and nothing is gone.
  r = compare("LIST2.TXT", "LIST1.TXT", {});
  EXPECT_NE(r.Err.find("\r\n" + Counts(6, 1, 1, 1, 0) + kNormalEnd), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(dir / "diff.txt"), TextFile({"C:\\DATA\\B\\readme.txt  <>  C:\\DATA\\A\\readme.txt"}));
  EXPECT_NE(ReadFile(dir / "same.txt").find("C:\\DATA\\E\\readme.txt  =  C:\\DATA\\A\\readme.txt"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "gone.txt"), "");

  // A backup at another root, one file missing from it: compared with the
  // original folder by folder, and the missing one is gone.
  for (std::string f : {"a/notes.txt", "a/readme.txt", "b/readme.txt", "c/notes.txt", "e/readme.txt", "n/move.dat"}) {
    MakeDirs(dir / ("backup/" + f.substr(0, 1)));
    std::filesystem::copy_file(dir / ("data/" + f), dir / ("backup/" + f));
    SetMTime(dir / ("backup/" + f), f == "b/readme.txt" ? jan2020 + 86400 : jan2020);
  }
  RunOptions backup = InDir(dir, {"D:\\", "LIST3.TXT"});
  backup.Drives += ";D=" + dir.Path + "/backup";
  ASSERT_EQ(RunDisklist(backup).ExitCode, 0);
  r = compare("LIST3.TXT", "LIST2.TXT", {"/Path"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Err.find("\r\n" + PathCounts(6, 0, 0, 0, 0, 1) + kNormalEnd), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(dir / "same.txt"), TextFile({
                                            "D:\\A\\notes.txt  =  C:\\DATA\\A\\notes.txt",
                                            "D:\\A\\readme.txt  =  C:\\DATA\\A\\readme.txt",
                                            "D:\\B\\readme.txt  =  C:\\DATA\\B\\readme.txt",
                                            "D:\\C\\notes.txt  =  C:\\DATA\\C\\notes.txt",
                                            "D:\\E\\readme.txt  =  C:\\DATA\\E\\readme.txt",
                                            "D:\\N\\move.dat  =  C:\\DATA\\N\\move.dat",
                                        }));
  EXPECT_EQ(ReadFile(dir / "gone.txt"), TextFile({"C:\\DATA\\C\\readme.txt"}));
}

// Unreadable lists count as empty ones: both are reported, the compare still runs, and the result
// files are created with nothing in them. Exit code 2 is what tells this apart from two lists that
// really are empty.
TEST(Compare, MissingInputsGiveFourEmptyResultFiles) {
  TempTree dir;
  RunResult r = RunDisklist(InDir(dir, CompareArgs()));
  EXPECT_EQ(r.ExitCode, 2) << "missing lists are named";
  EXPECT_EQ(r.Err, BannerText() + "Cannot read newer list NEW.TXT: error 2 \"Файл не найден\"\r\n" +
                       "Cannot read older list OLD.TXT: error 2 \"Файл не найден\"\r\n\r\n" + Counts(0, 0, 0, 0) +
                       kLeftOutEnd);
  for (const std::string& f : kResultFiles) {
    EXPECT_TRUE(Exists(dir / f)) << f;
    EXPECT_EQ(ReadFile(dir / f), "") << f;
  }
}

TEST(Compare, ResultsInADirectoryThatDoesNotExistYet) {
  TempTree dir;
  WriteFile(dir / "new.txt", TextFile({L("a", "1", "01-01-2020 10:00:00")}));
  // OUT is created by the program. S.TXT gets no line in this run, yet it must exist as well.
  RunResult r = RunDisklist(InDir(dir, {"/Comp", "NEW.TXT", "OLD.TXT", "OUT\\S.TXT", "OUT\\D.TXT", "OUT\\L.TXT",
                                        "OUT\\G.TXT"}));
  EXPECT_EQ(r.ExitCode, 2) << "the older list is missing";
  EXPECT_EQ(ReadFile(dir / "out/d.txt"), TextFile({"a"}));
  EXPECT_TRUE(Exists(dir / "out/s.txt"));
}

TEST(Compare, SecondRunAppendsToTheResultFiles) {
  TempTree dir;
  const std::string t = "01-02-2020 10:00:00";
  WriteFile(dir / "new.txt", TextFile({L("a", "2", "01-02-2021 10:00:00"), L("b", "1", t), L("c", "1", t)}));
  WriteFile(dir / "old.txt", TextFile({L("a", "1", t), L("b", "1", t)}));
  for (int run = 0; run < 2; run++) {
    RunResult r = RunDisklist(InDir(dir, CompareArgs()));
    ASSERT_EQ(r.ExitCode, 0);
  }
  // The second run repeats its lines after those of the first. The order a, c, a, c in diff shows
  // that whole runs follow one another and that nothing is merged or sorted.
  EXPECT_EQ(ReadFile(dir / "same.txt"), TextFile({"b  =  b", "b  =  b"}));
  EXPECT_EQ(ReadFile(dir / "diff.txt"), TextFile({"a  <>  a", "c", "a  <>  a", "c"}));
  EXPECT_EQ(ReadFile(dir / "later.txt"), TextFile({"a  ^  a", "a  ^  a"}));
  EXPECT_EQ(ReadFile(dir / "larger.txt"), TextFile({"a  >  a  (2>1)", "a  >  a  (2>1)"}));
}

// The check on the number of files comes before any output is opened, so a refused command leaves
// no empty files behind. The row with /Debug shows that an option does not count as one of the
// six.
TEST(Compare, FewerThanSixFilesWritesNothing) {
  TempTree dir;
  WriteFile(dir / "new.txt", TextFile({L("a", "1", "01-01-2020 10:00:00")}));
  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    std::string AfterBanner;
  } rows[] = {
      {"five files", {"/Comp", "NEW.TXT", "OLD.TXT", "SAME.TXT", "DIFF.TXT", "LATER.TXT"},
       "Need 6 file-parameters!!!\r\n"},
      {"five files with /Debug", {"/Comp", "/Debug", "NEW.TXT", "OLD.TXT", "SAME.TXT", "DIFF.TXT", "LATER.TXT"},
       "MemAvail=[0-9]+  MaxAvail=[0-9]+\r\nNeed 6 file-parameters!!!\r\n"},
      {"no files", {"/Comp"}, "Need 6 file-parameters!!!\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    RunResult r = RunDisklist(InDir(dir, row.Args));
    EXPECT_EQ(r.ExitCode, 1) << "nothing was done";
    // AfterBanner goes in as a pattern, not through Literal, because the memory figures differ
    // from run to run and are matched by [0-9]+. A new row must therefore escape any special
    // character it means literally.
    std::regex expected(Literal(BannerText()) + row.AfterBanner + Literal(kNothingDoneEnd));
    EXPECT_TRUE(std::regex_match(r.Err, expected)) << r.Err;
    for (const std::string& f : kResultFiles) EXPECT_FALSE(Exists(dir / f)) << f;
  }
}

TEST(Compare, DebugWritesFiveMemoryLines) {
  TempTree dir;
  WriteFile(dir / "new.txt", TextFile({L("a", "1", "01-01-2020 10:00:00")}));
  WriteFile(dir / "old.txt", "");
  std::vector<std::string> args = CompareArgs();
  args.push_back("/Debug");
  RunResult r = RunDisklist(InDir(dir, args));
  EXPECT_EQ(r.ExitCode, 0);
  std::string mem = "MemAvail=[0-9]+  MaxAvail=[0-9]+\r\n";
  // The places matter as much as the number: two memory lines before the progress, one after it
  // and two after the counts. The CR of the progress count is followed by the CR LF that closes
  // its line, hence "\r\r\n".
  std::regex expected(Literal(BannerText()) + mem + mem + "File N: 1\r\r\n" + mem + Literal(Counts(0, 1, 0, 0)) +
                      mem + mem + Literal(kNormalEnd));
  EXPECT_TRUE(std::regex_match(r.Err, expected)) << r.Err;
}

// The program copied into the drive, so that it has a path and a skip file beside it.
std::string ProgramInDrive(const TempTree& dir) {
  MakeDirs(dir / "bin");
  std::string exe = dir / ("bin/" + ProgramName());
  std::filesystem::copy_file(ProgramFile(), exe, std::filesystem::copy_options::overwrite_existing);
  return exe;
}

// The two skip files name different entries, so the diff file tells which one was used: "a" is
// left when disklist.skp hides b, and "b" is left when SKIP.LST hides a. A named file replaces the
// default, and a missing one does not fall back to it, so both names are left and the exit code is
// 2.
TEST(Compare, DefaultSkipFileLiesBesideTheProgram) {
  TempTree dir;
  std::string exe = ProgramInDrive(dir);
  WriteFile(dir / "bin/disklist.skp", TextFile({"b"}));
  WriteFile(dir / "skip.lst", TextFile({"a"}));
  WriteFile(dir / "new.txt", TextFile({L("a", "1", "01-01-2020 10:00:00"), L("b", "1", "01-01-2020 10:00:00")}));
  WriteFile(dir / "old.txt", "");
  struct Row {
    const char* Name;
    std::vector<std::string> Extra;
    std::string Diff;
    int ExitCode;
  } rows[] = {
      {"no /Skip=", {}, "a\r\n", 0},
      {"empty /Skip=", {"/Skip="}, "a\r\n", 0},
      {"/Skip= names a file", {"/Skip=SKIP.LST"}, "b\r\n", 0},
      {"/Skip= names a missing file", {"/Skip=NONE.LST"}, "a\r\nb\r\n", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Lines from the row before would otherwise still be in the file, since results are appended.
    // For the first row there is nothing to remove, which is not an error.
    std::filesystem::remove(dir / "diff.txt");
    std::vector<std::string> args = CompareArgs();
    args.insert(args.end(), row.Extra.begin(), row.Extra.end());
    RunOptions o = InDir(dir, args);
    // The copy has to be the program that runs, because the default skip file is looked for beside
    // it.
    o.Exe = exe;
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, row.ExitCode);
    EXPECT_EQ(r.Err.find("Cannot read skip list") != std::string::npos, row.ExitCode != 0) << r.Err;
    EXPECT_EQ(ReadFile(dir / "diff.txt"), row.Diff);
  }
}

TEST(Compare, RandomBytesEndNormally) {
  TempTree dir;
  std::mt19937 rng(12345);
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    for (const char* f : {"new.txt", "old.txt", "skip.lst"}) {
      std::string bytes(size_t(rng() % 20000), '\0');
      for (char& c : bytes) {
        // Separators and line ends often, so that the bytes fall into words and lines.
        uint32_t v = rng() % 300;
        c = v < 256 ? char(v) : "\t \r\n\\:"[v % 6];
      }
      WriteFile(dir / f, bytes);
    }
    std::vector<std::string> args = CompareArgs();
    args.push_back("/Skip=SKIP.LST");
    RunResult r = RunDisklist(InDir(dir, args));
    // Bytes with no line of a file list are named as such (exit code 2).
    bool listless = r.Err.find("holds no line of a file list") != std::string::npos;
    EXPECT_EQ(r.ExitCode, listless ? 2 : 0);
    std::string end = NormalEnd(r.ExitCode);
    EXPECT_TRUE(r.Err.size() >= end.size() && r.Err.compare(r.Err.size() - end.size(), std::string::npos, end) == 0)
        << r.Err.substr(r.Err.size() > 300 ? r.Err.size() - 300 : 0);
  }
}

// What a user asks after deleting passwd, renaming group and moving hosts:
// what is gone? Moved and skipped files are not; a name that two older
// files share is gone only when no newer file has it, and then both are.
TEST(Compare, GoneListNamesTheOlderFilesNoNewerFileNames) {
  TempTree dir;
  const std::string t = "01-02-2020 10:00:00";
  WriteFile(dir / "old.txt", TextFile({
                                 "C:\\ETC\\",
                                 L("passwd", "900", t),
                                 L("group", "400", t),
                                 L("hosts", "100", t),
                                 L("skip.me", "1", t),
                                 L("readme", "5", t),
                                 L("motd", "7", t),
                                 "C:\\ETC\\DOC\\",
                                 L("readme", "6", "01-02-2019 10:00:00"),
                                 L("motd", "8", t),
                                 "",
                             }));
  WriteFile(dir / "new.txt", TextFile({
                                 "C:\\ETC\\",
                                 L("group.bak", "400", t),
                                 L("motd", "7", t),
                                 "C:\\ETC\\NET\\",
                                 L("hosts", "100", t),
                                 "",
                             }));
  WriteFile(dir / "skip.lst", TextFile({"skip.me"}));
  // Anywhere on the line, in any case.
  std::vector<std::string> args = {"/gone=LOST\\GONE.TXT"};
  for (const std::string& a : CompareArgs()) args.push_back(a);
  args.push_back("/Skip=SKIP.LST");
  // The order is that of the older list. The motd in DOC is missing here although its size matches
  // no newer file: a newer motd exists, and the name alone decides.
  const std::string gone = TextFile({"C:\\ETC\\passwd", "C:\\ETC\\group", "C:\\ETC\\readme", "C:\\ETC\\DOC\\readme"});
  for (int run = 1; run <= 2; run++) {
    SCOPED_TRACE(run);
    RunResult r = RunDisklist(InDir(dir, args));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Screen(r.Err), Screen(BannerText() + Progress(6) + "\r\n" + Counts(2, 1, 0, 0, 4) + kNormalEnd));
    // Appended, like the other results.
    EXPECT_EQ(ReadFile(dir / "lost/gone.txt"), run == 1 ? gone : gone + gone);
  }
  // The new name of the renamed file is where it always was: in diff.
  EXPECT_EQ(ReadFile(dir / "diff.txt"), TextFile({"C:\\ETC\\group.bak", "C:\\ETC\\group.bak"}));
  EXPECT_EQ(ReadFile(dir / "same.txt"), TextFile({"C:\\ETC\\motd  =  C:\\ETC\\motd", "C:\\ETC\\NET\\hosts  =  C:\\ETC\\hosts",
                                              "C:\\ETC\\motd  =  C:\\ETC\\motd", "C:\\ETC\\NET\\hosts  =  C:\\ETC\\hosts"}));
}

TEST(Compare, TheCountsLineNamesTheResultsNotWritten) {
  TempTree dir;
  const std::string t = "01-01-2020 10:00:00";
  WriteFile(dir / "new.txt", TextFile({"C:\\X\\", L("a", "1", t), L("b", "2", t), L("d", "3", t), ""}));
  WriteFile(dir / "old.txt", TextFile({"C:\\X\\", L("a", "1", t), L("c", "1", t), ""}));
  // The diff and gone lists on a full disk: the check before the run lets a
  // device through, and its writes fail.
  std::vector<std::string> args = {"/Comp", "NEW.TXT", "OLD.TXT", "SAME.TXT", "E:\\FULL", "LATER.TXT", "LARGER.TXT",
                                   "/Gone=E:\\FULL"};
  RunOptions o = InDir(dir, args);
  o.Drives += ";E=/dev";
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.ExitCode, 3) << r.Err;
  EXPECT_NE(r.Err.find("Not written: E:\\FULL: error 101"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("Not written: E:\\FULL: error 101", r.Err.find("Not written") + 1), std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("\r\nLines appended: same 1, diff not written (2 lines), later 0, larger 0, gone not written "
                       "(1 line)\r\n"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(ReadFile(dir / "same.txt"), TextFile({"C:\\X\\a  =  C:\\X\\a"}));
}

// Both lists are present and the six files are named, so the empty option is the sole reason for
// the refusal. The message spells /Gone= the same way however it was typed.
TEST(Compare, GoneWithoutAFileNameDoesNothing) {
  TempTree dir;
  WriteFile(dir / "new.txt", TextFile({L("a", "1", "01-01-2020 10:00:00")}));
  WriteFile(dir / "old.txt", TextFile({L("b", "1", "01-01-2020 10:00:00")}));
  for (const char* gone : {"/Gone=", "/GONE="}) {
    SCOPED_TRACE(gone);
    std::vector<std::string> args = CompareArgs();
    args.push_back(gone);
    RunResult r = RunDisklist(InDir(dir, args));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, BannerText() + "Need a file name after /Gone=\r\n" + kNothingDoneEnd);
    for (const std::string& f : kResultFiles) EXPECT_FALSE(Exists(dir / f)) << f;
  }
}

TEST(Compare, CtrlBreakStopsTheComparisonAndSavesWhatWasFound) {
  TempTree dir;
  const int count = 1000000;  // long enough that the press comes well before the end
  std::string newer;
  std::string expectedDiff;
  for (int i = 0; i < count; i++) {
    std::string name = "f" + std::to_string(i);
    newer += L(name, "1", "01-01-2020 10:00:00") + "\r\n";
    expectedDiff += name + "\r\n";
  }
  WriteFile(dir / "new.txt", newer);
  // No newer file has this name, but only a whole comparison can say so.
  WriteFile(dir / "old.txt", TextFile({L("older.txt", "1", "01-01-2020 10:00:00")}));
  for (bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "with /Gone=" : "without /Gone=");
    for (const std::string& f : kResultFiles) std::filesystem::remove(dir / f);
    std::vector<std::string> args = CompareArgs();
    if (gone) args.push_back("/Gone=GONE.TXT");
    RunOptions o = InDir(dir, args);
    o.Signal = SIGINT;
    o.SignalAfter = "File N: 1";
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, 2) << "partial results: the run is not whole";
    EXPECT_TRUE(r.Err.find(NormalEnd(2)) != std::string::npos);
    std::string diff = ReadFile(dir / "diff.txt");
    // The lines before the press, in order, and not all of them.
    EXPECT_LT(diff.size(), expectedDiff.size());
    EXPECT_EQ(diff, expectedDiff.substr(0, diff.size()));
    int lines = int(std::count(diff.begin(), diff.end(), '\n'));
    std::string stopped = "\r\nStopped by Ctrl-Break: the results are partial, " + std::to_string(lines) +
                          " of 1000000 newer lines compared\r\n";
    if (gone) stopped += "No gone list: a compare stopped by Ctrl-Break cannot tell what is gone\r\n";
    EXPECT_NE(r.Err.find(stopped), std::string::npos) << r.Err.substr(r.Err.size() > 400 ? r.Err.size() - 400 : 0);
    EXPECT_NE(r.Err.find(gone ? Counts(0, lines, 0, 0, 0) : Counts(0, lines, 0, 0)), std::string::npos);
    EXPECT_TRUE(Exists(dir / "larger.txt"));
    EXPECT_FALSE(Exists(dir / "gone.txt"));
  }
}

}  // namespace
