// Input as a Linux user types it: slashes in paths, long host names and
// shell globs, Linux absolute paths, lists with LF line ends, a working
// directory outside every drive, and a list name with a second dot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The first line of a list file, without its CR LF.
std::string FirstLine(const std::string& list) { return list.substr(0, list.find("\r\n")); }

// The directory lines of a list file (those ending in a backslash), in order.
std::vector<std::string> DirLines(const std::string& list) {
  std::vector<std::string> dirs;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find("\r\n", at);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    if (!line.empty() && line.back() == '\\') dirs.push_back(line);
    at = end + 2;
  }
  return dirs;
}

// The alias a host name gets alone in its folder: two characters, four hex
// digits of its FNV-1a hash, ~1, and the extension given (lower case, as in
// a file line).
std::string Alias(const std::string& host, const std::string& two, const std::string& ext) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : host) h = (h ^ c) * 0x01000193u;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%04x~1%s", two.c_str(), h & 0xFFFF, ext.c_str());
  return buf;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
  return n;
}

RunOptions On(const TempTree& tree, std::vector<std::string> args) {
  RunOptions o;
  o.Args = std::move(args);
  o.Drives = "C=/;D=" + tree.Path;
  o.Cwd = tree.Path;
  return o;
}

TEST(Typing, SlashesInPathsAreBackslashes) {
  TempTree tree;
  WriteFile(tree / "sub/deep/a.txt", "a");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* list;  // the host file the list goes to
    const char* first;
  } rows[] = {
      {"relative path with a slash", {"sub/deep", "l1.txt"}, "l1.txt", "SUB\\DEEP\\"},
      {"doubled and trailing slashes", {"sub//deep/", "l2.txt"}, "l2.txt", "SUB\\DEEP\\"},
      {"list in new folders", {"sub/deep", "new/dir/l.txt"}, "new/dir/l.txt", "SUB\\DEEP\\"},
      {"drive and slashes", {"D:/SUB/", "l3.txt"}, "l3.txt", "D:\\SUB\\"},
      {"doubled backslash", {"D:\\SUB\\\\", "l4.txt"}, "l4.txt", "D:\\SUB\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = RunDisklist(On(tree, row.args));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::string list = ReadFile(tree / row.list);
    EXPECT_EQ(FirstLine(list), row.first);
    EXPECT_EQ(list.find("\\\\"), std::string::npos) << list;
  }
}

TEST(Typing, LongHostNamesTypedAndThroughAGlob) {
  TempTree tree;
  const long when = 1580551200;  // 01-02-2020 10:00:00 UTC
  const std::string stamp = "\t01-02-2020 10:00:00\r\n";
  for (const char* f : {"Documents/sub/a.txt", "Documents/Long Report.txt", "data/alphabet-soup/x.txt",
                        "data/another.folder.v2/y.txt"}) {
    WriteFile(tree / f, "1");
    SetMTime(tree / f, when);
  }

  RunResult r = RunDisklist(On(tree, {"Documents", "l.txt"}));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // The directory lines keep the typed form; the names handed out are 8.3.
  EXPECT_EQ(ReadFile(tree / "l.txt"), "DOCUMENTS\\\r\n" + Alias("Long Report.txt", "lo", ".txt") +
                                          "\t        1" + stamp + "DOCUMENTS\\SUB\\\r\n" +
                                          "a.txt       \t        1" + stamp + "\r\n");

  // What a shell makes of data/a*: the host names, one word each.
  r = RunDisklist(On(tree, {"data/alphabet-soup", "data/another.folder.v2", "g.txt"}));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(ReadFile(tree / "g.txt"), "DATA\\ALPHABET-SOUP\\\r\nx.txt       \t        1" + stamp + "\r\n" +
                                          "DATA\\ANOTHER.FOLDER.V2\\\r\ny.txt       \t        1" + stamp + "\r\n");
}

// README's quick start, as a Linux user types it in a home folder.
TEST(Typing, QuickStartCommandsJustWork) {
  TempTree home;
  WriteFile(home / "photos/2024/beach.jpg", "jpg");
  WriteFile(home / "Documents/notes.txt", "notes");
  RunOptions o;
  o.Cwd = home.Path;
  for (const char* list : {"may.txt", "june.txt"}) {
    o.Args = {"photos/2024", "Documents", std::string("lists/") + list};
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
  }
  EXPECT_EQ(DirLines(ReadFile(home / "lists/may.txt")), (std::vector<std::string>{"PHOTOS\\2024\\", "DOCUMENTS\\"}));
  o.Args = {"/Comp", "lists/june.txt", "lists/may.txt", "same.txt", "diff.txt", "later.txt", "larger.txt"};
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(ReadFile(home / "same.txt").find("DOCUMENTS\\notes.txt  =  DOCUMENTS\\notes.txt\r\n"), std::string::npos)
      << ReadFile(home / "same.txt");
  EXPECT_EQ(ReadFile(home / "diff.txt"), "");
}

TEST(Typing, LinuxAbsolutePathRefusesTheRunWithItsDosForm) {
  SKIP_UNDER_WINE("a Linux path typed on the command line means nothing to Windows");
  TempTree tree;
  WriteFile(tree / "data/a.txt", "a");
  RunResult r = RunDisklist(On(tree, {tree / "data", "old.txt", "/nowhere/x"}));
  const std::string refused = "Refused " + tree / "data" + ": a word that begins with / is a switch";
  EXPECT_NE(r.Err.find(refused + "; write the path relative to the working directory, or as D:\\DATA\r\n"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("Refused /nowhere/x: a word that begins with / is a switch; write the path relative to the "
                       "working directory, or as C:\\NOWHERE\\X\r\n"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Err.find("Scanning path"), std::string::npos) << r.Err;
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_FALSE(Exists(tree / "old.txt"));
}

// Lines as a file with the given line end after each.
std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

TEST(Typing, ListsWithLinuxLineEndsCompareAsTheirCrLfTwins) {
  const std::string t = "01-02-2020 10:00:00";
  const std::vector<std::string> newer = {"C:\\NEW\\", "a.txt       \t       10\t" + t,
                                          "b.txt       \t       20\t01-02-2021 10:00:00",
                                          "fstab       \t        1\t" + t, "", "C:\\NEW\\SUB\\",
                                          "hostname    \t        2\t" + t, "c.txt       \t        3\t" + t};
  const std::vector<std::string> older = {"D:\\OLD\\", "a.txt       \t       10\t" + t,
                                          "b.txt       \t       10\t" + t, "fstab       \t        9\t" + t,
                                          "hostname    \t        8\t" + t};
  const std::vector<std::string> skip = {"fstab", "hostname"};
  const std::vector<std::string> results = {"same.txt", "diff.txt", "later.txt", "larger.txt"};
  const std::vector<std::string> args = {"/Comp",     "NEW.TXT",   "OLD.TXT",    "SAME.TXT",
                                         "DIFF.TXT",  "LATER.TXT", "LARGER.TXT", "/Skip=SKIP.TXT"};
  auto run = [&](const std::string& newerText, const std::string& olderText, const std::string& skipText) {
    TempTree dir;
    WriteFile(dir / "new.txt", newerText);
    WriteFile(dir / "old.txt", olderText);
    WriteFile(dir / "skip.txt", skipText);
    RunOptions o;
    o.Args = args;
    o.Drives = "C=" + dir.Path;
    o.Cwd = dir.Path;
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::string out;
    for (const std::string& f : results) out += f + ":\n" + ReadFile(dir / f);
    return out;
  };
  const std::string want = run(Joined(newer, "\r\n"), Joined(older, "\r\n"), Joined(skip, "\r\n"));
  // The skip list does its work: no fstab or hostname line in the results.
  EXPECT_EQ(want.find("fstab"), std::string::npos) << want;
  EXPECT_NE(want.find("C:\\NEW\\a.txt  =  D:\\OLD\\a.txt\r\n"), std::string::npos) << want;
  // Mixed: every third line ends in LF, the rest in CR LF.
  auto mixed = [](const std::vector<std::string>& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); i++) s += lines[i] + (i % 3 == 1 ? "\n" : "\r\n");
    return s;
  };
  struct Row {
    const char* name;
    std::string newer, older, skip;
  } rows[] = {
      {"LF alone", Joined(newer, "\n"), Joined(older, "\n"), Joined(skip, "\n")},
      {"lone CR", Joined(newer, "\r"), Joined(older, "\r"), Joined(skip, "\r")},
      {"LF and CR LF mixed", mixed(newer), mixed(older), mixed(skip)},
      {"LF without a last line end", Joined(newer, "\n"), Joined(older, "\n"), "fstab\nhostname"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run(row.newer, row.older, row.skip), want);
  }
}

TEST(Typing, WorkingDirectoryOutsideEveryDrive) {
  TempTree tree;
  WriteFile(tree / "drive/sub/a.txt", "a");
  MakeDirs(tree / "outside/sub");
  RunOptions o;
  o.Drives = "D=" + tree / "drive";
  o.Cwd = tree / "outside";
  o.Args = {"sub", "D:\\SUB", "l.txt"};
  RunResult r = RunDisklist(o);
  EXPECT_EQ(Count(r.Err, "The working directory " + HostPathShown(tree / "outside") +
                             " is on no drive of DISKLIST_DRIVES=D=" + HostPathShown(tree / "drive") +
                             ": a path without a drive letter names nothing\r\n"),
            1u)
      << r.Err;
  EXPECT_NE(r.Err.find("Not written: L.TXT: error 3 "), std::string::npos) << r.Err;
  EXPECT_EQ(r.ExitCode, 3);
  // Nothing went to a folder the user did not name.
  EXPECT_FALSE(Exists(tree / "outside/l.txt"));
  EXPECT_FALSE(Exists(tree / "drive/l.txt"));

  // With drive letters everywhere the run works and says nothing about it.
  o.Args = {"D:\\SUB", "D:\\L.TXT"};
  r = RunDisklist(o);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err.find("working directory"), std::string::npos) << r.Err;
  EXPECT_EQ(FirstLine(ReadFile(tree / "drive/l.txt")), "D:\\SUB\\");

  // A gone list named without a drive letter is such a path too.
  o.Args = {"/Comp", "D:\\L.TXT", "D:\\L.TXT", "D:\\S", "D:\\D", "D:\\L", "D:\\G", "/Gone=GONE.TXT"};
  r = RunDisklist(o);
  EXPECT_EQ(Count(r.Err, "is on no drive of DISKLIST_DRIVES"), 1u) << r.Err;
  EXPECT_NE(r.Err.find("Not written: GONE.TXT: error 3 "), std::string::npos) << r.Err;
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_FALSE(Exists(tree / "outside/gone.txt"));
}

TEST(Typing, ListNameWithASecondDotIsMadeWholeAndAppendedTo) {
  TempTree tree;
  WriteFile(tree / "a.txt", "a");
  for (int run = 1; run <= 2; run++) {
    SCOPED_TRACE(run);
    RunResult r = RunDisklist(On(tree, {".", "my.list.txt"}));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
  }
  EXPECT_FALSE(Exists(tree / "my.lis"));
  EXPECT_FALSE(Exists(tree / "MY.LIS"));
  // One file under the whole name as typed, holding both runs' lists.
  EXPECT_FALSE(Exists(tree / "MY.LIST.TXT"));
  std::string list = ReadFile(tree / "my.list.txt");
  EXPECT_EQ(Count(list, "a.txt "), 2u) << list;
}

}  // namespace
