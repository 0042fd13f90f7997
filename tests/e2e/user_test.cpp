// Runs as a user would hit them: scans under pressure that must either see
// every folder or end with a run-time error, never a short list and code 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <string>

#include "harness.h"

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 150;

// A tree of many folders of many files, made once for all the runs.
const TempTree& ManyFoldersTree() {
  static TempTree dir;
  static bool made = false;
  if (!made) {
    for (int d = 0; d < kFolders; d++) {
      std::string folder = dir / ("d" + std::to_string(d));
      MakeDirs(folder);
      for (int f = 0; f < kFilesPerFolder; f++) WriteFile(folder + "/f" + std::to_string(f) + ".txt", "");
    }
    made = true;
  }
  return dir;
}

int CountFileLines(const std::string& list) {
  int n = 0;
  for (size_t at = 0; (at = list.find('\t', at)) != std::string::npos; at = list.find('\n', at)) n++;
  return n;
}

// Memory runs out at some point of the scan for some of these limits (start-up
// alone takes about 9 MB). Wherever it runs out, a folder that could not be
// read for want of memory must not drop out of a list that is reported done.
TEST(UserScan, RunningOutOfMemoryNeverEndsNormallyWithFoldersLeftOut) {
#ifdef DISKLIST_SANITIZED
  GTEST_SKIP() << "under the sanitizers: their shadow memory takes terabytes of address space, so no address-space limit leaves room to run";
#endif
  SKIP_UNDER_WINE("an address-space limit (ulimit -v) is Linux's; wine cannot start under one");

  const TempTree& tree = ManyFoldersTree();
  int ranOut = 0;
  for (long limit = 4L << 20; limit <= 16L << 20; limit += 256L << 10) {
    SCOPED_TRACE("address space limit " + std::to_string(limit));
    TempTree out;
    RunOptions o;
    o.Args = {"D:", "E:\\LIST.TXT"};
    o.Drives = "D=" + tree.Path + ";E=" + out.Path;
    o.AddressSpaceLimit = limit;
    RunResult r = RunDisklist(o);
    if (r.Err.find("Disk contents reading and comparing program") == std::string::npos) continue;  // did not start
    if (r.ExitCode == 203) {
      ranOut++;
      continue;
    }
    ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 3) << r.Err.substr(r.Err.size() > 300 ? r.Err.size() - 300 : 0);
    EXPECT_NE(r.Err.find("TOTAL:\r\nFiles:  30000 Dirs:  201\r\n"), std::string::npos)
        << r.Err.substr(r.Err.size() > 300 ? r.Err.size() - 300 : 0);
    // With under 5,120 bytes left after the scan, the save refuses to start,
    // writes nothing and says so with code 3; a list that is written holds every file.
    std::string list = ReadFile(out / "list.txt");
    if (r.ExitCode == 3) {
      EXPECT_NE(r.Err.find("Not written: E:\\LIST.TXT: error 203 "), std::string::npos) << r.Err;
      EXPECT_EQ(list, "");
    } else {
      EXPECT_EQ(CountFileLines(list), kFolders * kFilesPerFolder);
    }
  }
  // The sweep must reach the limits where memory runs out, or it tests nothing.
  EXPECT_GT(ranOut, 0);
}

// Makes path a sparse file of 64 GiB of zero bytes: a line that no read ends
// in the seconds a test lasts, and a regular file, as a list must be.
void MakeEndlessLine(const std::string& path) {
  WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), int64_t(64) << 30), 0);
}

// A list that does not end its line for gigabytes (a sparse file, read at
// the disk's speed) is read for as long as it lasts; a termination request
// must still end the program.
TEST(UserCompare, TerminationEndsTheReadOfALineThatNeverEnds) {
  SKIP_UNDER_WINE("SIGTERM and SIGHUP end wine itself; Windows has no such requests");
  struct Row {
    const char* name;
    const char* signal;
  } rows[] = {
      {"SIGTERM", "TERM"},
      {"SIGHUP", "HUP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree out;
    MakeEndlessLine(out / "zero");
    RunOptions o;
    // The signal must come once the read is under way, not before it starts.
    o.Exe = "/bin/sh";
    o.Args = {"-c",
              "\"$0\" /Comp 'E:\\ZERO' E:OLD.TXT E:S.TXT E:D.TXT E:L.TXT E:G.TXT & p=$!; sleep 0.5; kill -" +
                  std::string(row.signal) + " $p; (sleep 3; kill -KILL $p) >/dev/null 2>&1 & w=$!; wait $p; rc=$?; kill $w; exit $rc",
              DISKLIST_EXE};
    o.Drives = "D=/dev;E=" + out.Path;
    o.TimeoutSeconds = 10;
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, 255);
    EXPECT_NE(r.Err.find("\r\nПрограмма прервана по <Ctrl-Break> !\r\n"), std::string::npos);
  }
}

// After a run-time error the program waits for Enter on standard input; input
// that never brings a line end must not shut out a termination request.
TEST(UserExit, TerminationEndsTheWaitForEnterOnInputWithoutLineEnds) {
  SKIP_UNDER_WINE("a SIGSEGV and a SIGTERM from outside end wine itself; Windows has no such requests");
  TempTree out;
  MakeEndlessLine(out / "zero");
  RunOptions o;
  // The external SIGSEGV is the run-time error (216); the endless list keeps
  // the program busy until it comes.
  o.Exe = "/bin/sh";
  o.Args = {"-c",
            "\"$0\" /Comp 'E:\\ZERO' E:OLD.TXT E:S.TXT E:D.TXT E:L.TXT E:G.TXT </dev/zero & p=$!; sleep 0.3; "
            "kill -SEGV $p; sleep 0.5; kill -TERM $p; (sleep 3; kill -KILL $p) >/dev/null 2>&1 & w=$!; "
            "wait $p; rc=$?; kill $w; exit $rc",
            DISKLIST_EXE};
  o.Drives = "D=/dev;E=" + out.Path;
  o.TimeoutSeconds = 10;
  RunResult r = RunDisklist(o);
  EXPECT_NE(r.Err.find("ERROR! Press <Enter> to exit...\r\n"), std::string::npos);
  EXPECT_EQ(r.ExitCode, 255);
}

}  // namespace
