// Runs that cannot do all that was asked: each failure is named on the
// console where it happens, and the exit code tells it (3 a file not
// written whole, 2 something left out, 1 nothing done).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The closing report must be the console's last text, so rows compare it as a suffix.
std::string EndWith(int code) {
  return "\r\nПрограмма завершена нормально. Код завершения : " + std::to_string(code) + ".\r\n";
}

// tree/ with a few files and a folder; out/ for the lists. Both open to
// every user, so that a run as an ordinary user meets only the permissions
// a row sets.
struct Fixture {
  TempTree Dir;
  RunOptions Options;
  Fixture() {
    WriteFile(Dir / "tree/a.txt", "a");
    WriteFile(Dir / "tree/sub/b.txt", "bb");
    MakeDirs(Dir / "out");
    // The umask cuts the mode given to mkdir but not the one given to chmod. The root folder is in
    // the list because another user has to pass through it to reach the rest.
    for (const char* d : {"", "/tree", "/tree/sub", "/out"}) chmod((Dir.Path + d).c_str(), 0777);
    // E: leads to /dev so that E:\FULL is /dev/full, a device that opens for writing but fails
    // each write for lack of space.
    Options.Drives = "C=" + (Dir / "tree") + ";D=" + (Dir / "out") + ";E=/dev";
    Options.Cwd = Dir.Path;
  }
};

struct FailureRow {
  const char* Name;
  // Runs after new.txt exists and just before the program starts; it may change files, permissions
  // and Options. Null when the row needs no preparation.
  std::function<void(Fixture&)> Setup;
  std::vector<std::string> Args;
  int ExitCode;
  std::string ConsoleLine;  // UTF-8, without its CR LF
  const char* NotUnderWine = nullptr;  // why wine cannot show the row, when it cannot
};

const char kAnotherUser[] = "wine refuses a run as another user (its prefix is not theirs)";

const char kAccessDenied[] = "error 5 \"Отказано в доступе к файлу\"";
const char kDiskFull[] = "error 101 \"Нет места на диске\"";
const char kPathNotFound[] = "error 3 \"Путь не найден\"";
const char kNameRefused[] = "error 123 \"Недопустимое имя файла\"";

TEST(Failures, EachIsNamedAndToldInTheExitCode) {
  // Root passes over permission bits, so rows that rely on chmod ask for an ordinary user.
  // RunDisklist switches user only when the tests themselves run as root.
  auto asUser = [](Fixture& f) { f.Options.OrdinaryUser = true; };
  const FailureRow rows[] = {
      {"list named as an existing folder", [](Fixture& f) { MakeDirs(f.Dir / "out/list.txt"); },
       {"C:", "D:\\LIST.TXT"}, 3, std::string("Not written: D:\\LIST.TXT: ") + kAccessDenied},
      {"list in a read-only folder",
       [&](Fixture& f) {
         asUser(f);
         chmod((f.Dir / "out").c_str(), 0555);
       },
       {"C:", "D:\\LIST.TXT"}, 3, std::string("Not written: D:\\LIST.TXT: ") + kAccessDenied, kAnotherUser},
      {"a folder of the list's path that cannot be made for want of permission",
       [&](Fixture& f) {
         asUser(f);
         chmod((f.Dir / "out").c_str(), 0555);
       },
       {"C:", "D:\\NEW\\LIST.TXT"}, 3, std::string("Not written: D:\\NEW\\LIST.TXT: ") + kAccessDenied, kAnotherUser},
      {"list name holding a wildcard", nullptr, {"C:", "D:\\A*.TXT"}, 3,
       "Not written: D:\\A*.TXT: the name holds * or ?, a pattern that matched no file"},
      {"list on a drive not mapped", nullptr, {"C:", "Q:\\LIST.TXT"}, 3,
       std::string("Not written: Q:\\LIST.TXT: ") + kPathNotFound},
      {"list on a full disk", nullptr, {"C:", "E:\\FULL"}, 3, std::string("Not written: E:\\FULL: ") + kDiskFull},
      {"list past the file size limit",
       [](Fixture& f) {
         // In the shape of the line in new.txt, 44 bytes, 100 files make about 4,400 bytes of
         // list, well past 1,024.
         for (int i = 0; i < 100; i++) WriteFile(f.Dir / ("tree/file" + std::to_string(i) + ".txt"), "");
         // Passing this limit raises SIGXFSZ, whose default action kills the process. Exit code 3
         // therefore needs a program that outlives the signal and reports the failed write.
         f.Options.Limits.push_back({RLIMIT_FSIZE, 1024});
       },
       {"C:", "D:\\LIST.TXT"}, 3, std::string("Not written: D:\\LIST.TXT: ") + kDiskFull,
       "a file size limit (ulimit -f) is Linux's; wine dies of its SIGXFSZ"},
      {"unreadable folder",
       [&](Fixture& f) {
         asUser(f);
         // Only the subfolder is closed: its parent can still be scanned and the list written, so
         // the code is 2, not 3.
         chmod((f.Dir / "tree/sub").c_str(), 0);
       },
       {"C:", "D:\\LIST.TXT"}, 2, std::string("Left out C:\\SUB\\ (the folder cannot be read): ") + kAccessDenied,
       kAnotherUser},
      {"missing named path", nullptr, {"C:\\NONE", "D:\\LIST.TXT"}, 2,
       std::string("Left out C:\\NONE (not found): ") + kPathNotFound},
      {"unmapped drive", nullptr, {"Q:\\", "D:\\LIST.TXT"}, 2,
       "Left out Q:\\ (drive Q: is not mapped to a folder that exists; see DISKLIST_DRIVES)"},
      {"a missing path and an unwritable list: 3 wins", [](Fixture& f) { MakeDirs(f.Dir / "out/list.txt"); },
       {"C:\\NONE", "D:\\LIST.TXT"}, 3, std::string("Not written: D:\\LIST.TXT: ") + kAccessDenied},
      {"compare: older list is a folder", [](Fixture& f) { MakeDirs(f.Dir / "out/old.txt"); },
       {"/Comp", "D:\\NEW.TXT", "D:\\OLD.TXT", "D:\\S", "D:\\D", "D:\\L", "D:\\G"}, 2,
       "Not read: D:\\OLD.TXT: not a file"},
      {"compare: skip list named and missing", nullptr,
       {"/Comp", "D:\\NEW.TXT", "D:\\NEW.TXT", "D:\\S", "D:\\D", "D:\\L", "D:\\G", "/Skip=D:\\NONE.SKP"}, 2,
       "Cannot read skip list D:\\NONE.SKP: error 2 \"Файл не найден\""},
      {"compare: result list in a read-only folder",
       [&](Fixture& f) {
         asUser(f);
         // Only this subfolder is read-only, so the other three lists can still be written and one
         // failure alone decides the code.
         MakeDirs(f.Dir / "out/ro");
         chmod((f.Dir / "out/ro").c_str(), 0555);
       },
       {"/Comp", "D:\\NEW.TXT", "D:\\NEW.TXT", "D:\\S", "D:\\RO\\DIFF.TXT", "D:\\L", "D:\\G"}, 3,
       std::string("Not written: D:\\RO\\DIFF.TXT: ") + kAccessDenied, kAnotherUser},
      {"compare: gone list in a read-only folder",
       [&](Fixture& f) {
         asUser(f);
         MakeDirs(f.Dir / "out/ro");
         chmod((f.Dir / "out/ro").c_str(), 0555);
       },
       {"/Comp", "D:\\NEW.TXT", "D:\\NEW.TXT", "D:\\S", "D:\\D", "D:\\L", "D:\\G", "/Gone=D:\\RO\\GONE.TXT"}, 3,
       std::string("Not written: D:\\RO\\GONE.TXT: ") + kAccessDenied, kAnotherUser},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.NotUnderWine && !WineExe().empty()) {
      std::printf("row \"%s\" skipped under wine: %s\n", row.Name, row.NotUnderWine);
      continue;
    }
    // A new tree for each row, so that permissions, limits and folders set by one row cannot reach
    // the next.
    Fixture f;
    // Written before Setup, which may close out/ to new files. Given as both the newer and the
    // older list, it makes a comparison that meets no obstacle but the row's own.
    WriteFile(f.Dir / "out/new.txt", "a.txt       \t        1\t01-01-2020 10:00:00\r\n");
    chmod((f.Dir / "out/new.txt").c_str(), 0666);
    if (row.Setup) row.Setup(f);
    f.Options.Args = row.Args;
    RunResult r = RunDisklist(f.Options);
    EXPECT_EQ(r.ExitCode, row.ExitCode) << r.Err;
    // The line breaks on both sides demand the whole line, not the same words inside a longer one.
    EXPECT_NE(r.Err.find("\r\n" + row.ConsoleLine + "\r\n"), std::string::npos) << r.Err;
    // The size test comes first because a console shorter than the ending would make the
    // subtraction wrap and substr throw.
    EXPECT_TRUE(r.Err.size() >= EndWith(row.ExitCode).size() &&
                r.Err.substr(r.Err.size() - EndWith(row.ExitCode).size()) == EndWith(row.ExitCode))
        << r.Err;
  }
}

TEST(Failures, TheRunGoesOnAfterAFailedSave) {
  Fixture f;
  // A full disk shows only when the save writes: the check before the run passes.
  f.Options.Args = {"C:\\SUB", "C:\\SUB", "E:\\FULL"};
  RunResult r = RunDisklist(f.Options);
  EXPECT_EQ(r.ExitCode, 3);
  // Both paths are scanned and both saves are named.
  size_t first = r.Err.find("Not written: E:\\FULL");
  ASSERT_NE(first, std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("Not written: E:\\FULL", first + 1), std::string::npos) << r.Err;
  // The single file in sub is counted once per scan, and so is sub itself: 2 files, 2 folders.
  EXPECT_NE(r.Err.find("TOTAL:\r\nFiles:      2 Dirs:    2\r\n"), std::string::npos) << r.Err;
}

TEST(Failures, ConsoleToAPipeStaysSmallOnABigScan) {
  Fixture f;
  for (int d = 0; d < 30; d++)
    for (int i = 0; i < 1000; i++) WriteFile(f.Dir / ("tree/d" + std::to_string(d) + "/f" + std::to_string(i)), "");
  f.Options.Args = {"C:", "D:\\LIST.TXT"};
  RunResult r = RunDisklist(f.Options);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.substr(0, 2000);
  // 30 x 1,000 files plus a.txt and sub/b.txt are 30,002; 30 folders plus sub and the root are 32.
  EXPECT_NE(r.Err.find("TOTAL:\r\nFiles:  30002 Dirs:   32\r\n"), std::string::npos);
  // Every rewrite of the progress would be some 500 kB; its final state and
  // one state a second are a few hundred bytes.
  EXPECT_LT(r.Err.size(), 2048u) << r.Err.size() << " bytes";
}

}  // namespace

namespace {

TEST(Failures, AReaderThatClosesStandardOutputEarlyIsNoFailure) {
  Fixture f;
  // More than a pipe holds, so that writes meet the closed pipe.
  for (int i = 0; i < 5000; i++) WriteFile(f.Dir / ("tree/f" + std::to_string(i)), "");
  f.Options.Exe = "/bin/bash";
  // head leaves after 3 bytes, which closes the pipe. A pipeline's status is that of its last
  // command, so PIPESTATUS[0], a bash feature, fetches the program's own. RunDisklist restores the
  // default SIGPIPE action, under which a native program would die with status 141 (128 + 13); 0
  // means it dealt with the closed pipe itself.
  f.Options.Args = {"-c", ProgramCommand() + " /All | head -c 3 >/dev/null; exit ${PIPESTATUS[0]}"};
  RunResult r = RunDisklist(f.Options);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.substr(r.Err.size() > 300 ? r.Err.size() - 300 : 0);
  EXPECT_EQ(r.Err.find("Not written"), std::string::npos);
}

}  // namespace
