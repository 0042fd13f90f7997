// Command lines whose words do not say what the user meant: each such run
// does nothing, says why, and leaves every file as it was; and the words
// that do say it (a name with spaces, a long new list name) do what they say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Every entry under root with its kind and, for a file, its bytes: what a
// refused run must leave as it found it.
std::string Snapshot(const std::string& root) {
  std::vector<std::string> entries;
  // The iterator does not follow directory symlinks by default, so a link is listed but the tree
  // behind it is not walked.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string line = e.path().string().substr(root.size());
    // Links and FIFOs are sorted out before the other kinds: is_directory follows a link, and
    // reading a FIFO with no writer would block the test. Their line records the name only.
    if (e.is_symlink() || e.is_fifo())
      line += " (other)";
    else if (e.is_directory())
      line += "/";
    else
      line += " = " + ReadFile(e.path().string());
    entries.push_back(line);
  }
  // Directory iteration has no defined order, so without the sort two snapshots of the same tree
  // could differ.
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& line : entries) all += line + "\n";
  return all;
}

// A home folder as a user has it: photos, notes, last month's lists.
struct Home {
  // Each Home owns its own tree, so what one test writes is not seen by another.
  TempTree Dir;
  Home() {
    WriteFile(Dir / "photos/2024/img1.jpg", "jpeg");
    WriteFile(Dir / "Documents/notes.txt", "my notes");
    // The list line agrees with the photo written above: "jpeg" is 4 bytes, and the size column
    // says 4. The name is padded to 12 characters and the size to 9, with tabs between the
    // columns.
    WriteFile(Dir / "lists/may.txt", "C:\\PHOTOS\\\r\nimg1.jpg    \t        4\t01-05-2024 10:00:00\r\n\r\n");
    WriteFile(Dir / "june.txt", "C:\\PHOTOS\\\r\nimg1.jpg    \t        4\t01-06-2024 10:00:00\r\n\r\n");
    WriteFile(Dir / "may.txt", ReadFile(Dir / "lists/may.txt"));
  }
  // Runs start in the temporary tree, which is also drive D, while drive C is the host's root.
  // Relative words therefore land inside the tree, and C:\DEV\ZERO reaches /dev/zero. The time
  // limit keeps a run that hangs from holding up the suite.
  RunOptions Run(std::vector<std::string> args) const {
    RunOptions o;
    o.Args = std::move(args);
    o.Drives = "C=/;D=" + Dir.Path;
    o.Cwd = Dir.Path;
    o.TimeoutSeconds = 30;
    return o;
  }
};

// Puts /Comp before the file names. Their order matters, as the expected messages show: newer
// list, older list, then the results for same, different, larger and gone files.
std::vector<std::string> Compare(std::vector<std::string> files) {
  files.insert(files.begin(), "/Comp");
  return files;
}

TEST(CommandLine, ARunWhoseWordsMeanHarmDoesNothingAndSaysWhy) {
  SKIP_UNDER_WINE("the rows type Linux paths, which mean nothing to Windows");
  Home home;
  // 6 + 80 + 4 = 90 characters, which is past the limit of 79 whatever the file name alone would
  // allow.
  const std::string longName = "lists/" + std::string(80, 'n') + ".txt";
  // One command line and its expected outcome. The code is 1 where the words themselves are
  // refused and 3 where an output cannot be written. Says is searched for within the error output,
  // so a row may give just the start or the end of a message.
  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    std::string Says;
  } rows[] = {
      {"the shell's ~/lists/x.txt",
       {"photos/2024", "Documents/notes.txt", home.Dir / "lists/x.txt"},
       1,
       "Refused " + home.Dir / "lists/x.txt" +
           ": a word that begins with / is a switch; write the path relative to the working directory, or as "
           "D:\\LISTS\\X.TXT\r\n"},
      {"a Linux path as the gone list",
       Compare({"june.txt", "may.txt", "s.txt", "d.txt", "l.txt", "g.txt", "/Gone=/ab/g.txt"}),
       1,
       "Refused /Gone=/ab/g.txt: a file name that begins with / is a Linux path; write the path relative to the "
       "working directory, or as C:\\AB\\G.TXT\r\n"},
      {"a result named as the older list",
       Compare({"june.txt", "may.txt", "may.txt", "d.txt", "l.txt", "g.txt"}),
       1,
       "Refused: MAY.TXT is both the older list and the same-files list\r\n"},
      {"the older list spelled another way",
       Compare({"june.txt", "lists/../may.txt", "s.txt", "d.txt", "l.txt", "./MAY.TXT"}),
       1,
       "Refused: .\\MAY.TXT is both the older list and the larger-files list\r\n"},
      {"a list on a drive not mapped, before the scan",
       {"photos", "Q:x.txt"},
       3,
       "Not written: Q:X.TXT: error 3 \"Путь не найден\"\r\n"},
      {"a list where a folder stands", {"photos", "Documents"}, 3, "Not written: DOCUMENTS: error 5"},
      {"a list named by a glob that matched nothing",
       {"photos", "lists/scan-*.txt"},
       3,
       "Not written: LISTS\\SCAN-*.TXT: the name holds * or ?, a pattern that matched no file\r\n"},
      {"a list whose path passes 79 characters",
       {"photos", longName},
       3,
       "the path is over 79 characters, more than a file name may hold\r\n"},
      {"a result file on a drive not mapped",
       Compare({"june.txt", "may.txt", "s.txt", "Q:d.txt", "l.txt", "g.txt"}),
       3,
       "Not written: Q:D.TXT: error 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Taken anew for each row, since all rows share one Home. As a row must leave the tree
    // unchanged, the rows do not depend on their order.
    std::string before = Snapshot(home.Dir.Path);
    RunResult r = RunDisklist(home.Run(row.Args));
    EXPECT_EQ(r.ExitCode, row.ExitCode) << r.Err;
    EXPECT_NE(r.Err.find(row.Says), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Scanning path"), std::string::npos) << "nothing is walked for a run that cannot save";
    EXPECT_EQ(r.Err.find("Lines appended"), std::string::npos) << "nothing is compared";
    EXPECT_EQ(Snapshot(home.Dir.Path), before) << "the run changed the tree";
  }
}

TEST(CommandLine, HelpAsOtherProgramsSpellItShowsTheUsage) {
  Home home;
  RunResult usage = RunDisklist(home.Run({"/?"}));
  // The usage text is the yardstick for the loop below, so the test stops here if it could not be
  // had.
  ASSERT_EQ(usage.ExitCode, 0);
  for (const char* word : {"--help", "-h", "-?", "--HELP"}) {
    SCOPED_TRACE(word);
    RunResult r = RunDisklist(home.Run({word}));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, usage.Err);
  }
  // An unknown word with dashes is reported but does not stop the run: the exit code stays 0 and
  // the list is still written.
  RunResult r = RunDisklist(home.Run({"photos", "out.txt", "--verbose"}));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Err.find("Ignored --verbose: this program's switches begin with /; /? lists them\r\n"), std::string::npos)
      << r.Err;
  EXPECT_TRUE(Exists(home.Dir / "out.txt"));
}

// The alias a folder's host name gets alone, upper case, as a directory line shows it.
std::string FolderAlias(const std::string& host, const std::string& two) {
  // This is 32-bit FNV-1a over the bytes of the host name, case included. The low 16 bits become
  // four hexadecimal digits, so two leading letters, four digits and ~1 fill the 8 characters of a
  // DOS base name.
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : host) h = (h ^ c) * 0x01000193u;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%04X~1", two.c_str(), h & 0xFFFF);
  return buf;
}

TEST(CommandLine, AWordWithASpaceNamesOneFolderOrFile) {
  Home home;
  WriteFile(home.Dir / "My Documents/a.txt", "a");
  RunResult r = RunDisklist(home.Run({"My Documents", "My List.txt"}));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // A space would split the line's first word: the folder shows as its DOS name.
  std::string dir = FolderAlias("My Documents", "MY") + "\\";
  std::string list = ReadFile(home.Dir / "My List.txt");
  // The 2 takes in the CR LF, so the directory line must be the very first line and hold nothing
  // after the backslash.
  EXPECT_EQ(list.substr(0, dir.size() + 2), dir + "\r\n") << list;
  EXPECT_NE(list.find("\r\na.txt       \t        1\t"), std::string::npos) << list;
  EXPECT_FALSE(Exists(home.Dir / "NOTES.TXT"));
  EXPECT_FALSE(Exists(home.Dir / "notes.txt"));
  EXPECT_NE(r.Err.find("Scanning path: " + dir.substr(0, dir.size() - 1) + " ..."), std::string::npos) << r.Err;
}

TEST(CommandLine, NewListNamesAreMadeWholeAndFoundAgain) {
  Home home;
  // The first name comes twice to test appending. "New Folder" does not exist beforehand, so the
  // run has to make it. None of the lists lies under photos, so each scan sees the same single
  // picture.
  for (const char* list : {"lists/Scan-2024-05.txt", "lists/Scan-2024-05.txt", "lists/Scan-2024-06.txt",
                           "my.list.txt", "New Folder/Jan.List"}) {
    SCOPED_TRACE(list);
    RunResult r = RunDisklist(home.Run({"photos", list}));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
  }
  // This list was written by one run only, so it serves as the model of a single scan for the
  // comparisons below.
  const std::string block = ReadFile(home.Dir / "lists/Scan-2024-06.txt");
  EXPECT_NE(block.find("PHOTOS\\\r\n"), std::string::npos) << block;
  EXPECT_EQ(ReadFile(home.Dir / "lists/Scan-2024-05.txt"), block + block) << "the second run appends to the first";
  EXPECT_EQ(ReadFile(home.Dir / "my.list.txt"), block);
  EXPECT_EQ(ReadFile(home.Dir / "New Folder/Jan.List"), block);
  EXPECT_FALSE(Exists(home.Dir / "lists/scan-202.txt")) << "never cut to 8.3";
  // A valid 8.3 name is made as before, in lower case.
  EXPECT_EQ(RunDisklist(home.Run({"photos", "LISTS/ALL.TXT"})).ExitCode, 0);
  EXPECT_TRUE(Exists(home.Dir / "lists/all.txt"));
  // A long name no file has is missing as an input: never another month's list.
  RunResult r = RunDisklist(
      home.Run(Compare({"lists/Scan-2024-07.txt", "lists/scan-2024-06.txt", "s.txt", "d.txt", "l.txt", "g.txt"})));
  EXPECT_EQ(r.ExitCode, 2) << r.Err;
  EXPECT_NE(r.Err.find("Cannot read newer list LISTS\\SCAN-2024-07.TXT: error 2"), std::string::npos) << r.Err;
  // With no newer list to read, no file can count as same or different, yet the compare still runs
  // to its end.
  EXPECT_NE(r.Err.find("Lines appended: same 0, diff 0"), std::string::npos) << r.Err;
}

TEST(CommandLine, InputsThatAreNoListsAreNamed) {
  SKIP_UNDER_WINE("devices and FIFOs are Linux's");
  Home home;
  MakeDirs(home.Dir / "folder");
  ASSERT_EQ(mkfifo((home.Dir / "fifo").c_str(), 0600), 0);
  WriteFile(home.Dir / "README.md", "# Notes\r\nSome prose, no list.\r\n");
  struct Row {
    const char* Name;
    std::string Newer;
    std::string Says;
  } rows[] = {
      {"a device that never ends", "C:\\DEV\\ZERO", "Not read: C:\\DEV\\ZERO: not a file\r\n"},
      {"a FIFO no one writes", "fifo", "Not read: FIFO: not a file\r\n"},
      {"a folder", "folder", "Not read: FOLDER: not a file\r\n"},
      {"a text file that is no list", "README.md", "README.MD holds no line of a file list\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Removes the result of the row before; otherwise the check at the end of the loop would pass
    // on a leftover file. On the first row there is nothing to remove, which is not an error.
    std::filesystem::remove(home.Dir / "d.txt");
    RunResult r = RunDisklist(home.Run(Compare({row.Newer, "may.txt", "s.txt", "d.txt", "l.txt", "g.txt"})));
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_NE(r.Err.find(row.Says), std::string::npos) << r.Err;
    // The compare still runs: the older list's files are all there to be gone.
    EXPECT_NE(r.Err.find("Lines appended:"), std::string::npos) << r.Err;
    EXPECT_TRUE(Exists(home.Dir / "d.txt"));
  }
}

TEST(CommandLine, AFileNamedAsAPathToScanIsNamedAsAFile) {
  Home home;
  RunResult r = RunDisklist(home.Run({"Documents/notes.txt", "f.txt"}));
  EXPECT_EQ(r.ExitCode, 2) << r.Err;
  EXPECT_NE(r.Err.find("Left out DOCUMENTS\\NOTES.TXT: a file, not a folder; name its folder to list it\r\n"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Err.find("not found"), std::string::npos) << r.Err;
  // The list is still made, but with no folder left to scan it holds a single empty line.
  EXPECT_EQ(ReadFile(home.Dir / "f.txt"), "\r\n");
}

TEST(CommandLine, CtrlBreakPressesThatNothingLooksAtSayWhatWasNotSaved) {
  SKIP_UNDER_WINE("a FIFO is Linux's");
  Home home;
  // A save to a FIFO that nobody reads waits: the presses reach no poll.
  ASSERT_EQ(mkfifo((home.Dir / "pipe").c_str(), 0600), 0);
  RunOptions o = home.Run({"photos", "pipe"});
  // SIGINT plays the part of Ctrl-Break. It is tied to the scan message so that the presses come
  // once the run is under way, and it is repeated because a single press would wait for a poll.
  o.Signal = SIGINT;
  o.Repeat = 9;
  o.SignalAfter = "Scanning path: PHOTOS";
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.ExitCode, 2) << r.Err;
  EXPECT_NE(r.Err.find("Stopped by Ctrl-Break: PHOTOS was not saved to PIPE"), std::string::npos) << r.Err;
  // Even when broken off, the run must close with its usual ending, carrying the same code 2 as
  // the exit status.
  EXPECT_NE(r.Err.find(NormalEnd(2)), std::string::npos) << r.Err;
}

}  // namespace
