// How the program ends: the exit report on the console, the exit code, and
// the error log that a run-time error leaves beside the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "harness.h"

namespace {

const char kNormalEnd[] = "\r\nПрограмма завершена нормально. Код завершения : 0.\r\n";
const char kBreakEnd[] = "\r\nПрограмма прервана по <Ctrl-Break> !\r\n";

// The tail of the console after a run-time error 203: the report with its
// address (group 1), the appeal, the prompt, and nothing of the run-time's own.
const std::regex kOutOfMemoryScreen(
    "\r\nОШИБКА 203: \"Недостаточно памяти при вызове GetMem\" по адресу "
    "([0-9A-F]{4}:[0-9A-F]{4}) !\r\n"
    "Пожалуйста, сообщите об ошибке автору программы!\r\n"
    "ERROR! Press <Enter> to exit...\r\n");

const char kLogEntry[] =
    "\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d, ERROR # 203 : \"Недостаточно памяти при вызове GetMem\" "
    "at ([0-9A-F]{4}:[0-9A-F]{4})\r\n"
    "WHERE: reported by ErrorDone from module Error\r\n"
    "FreeMem = \\d+  MaxMemBlock = \\d+\r\n"
    "-{80}\r\n";

// Start-up runs in under 10 MB of address space; loading the list below
// takes about 140 MB. Found by running the program under prlimit --as.
const long kAddressSpaceLimit = 32L << 20;

// A copy of the program in a folder of its own, mapped as drive C, so that
// its .err file lands there.
struct Installed {
  TempTree dir;
  std::string exe = dir / ProgramName();
  std::string log = dir / "disklist.err";
  Installed() {
    WriteFile(exe, ReadFile(ProgramFile()));
    chmod(exe.c_str(), 0755);
  }
  RunOptions Options(std::vector<std::string> args) const {
    RunOptions o;
    o.Exe = exe;
    o.Drives = "C=" + dir.Path;
    o.Cwd = dir.Path;
    o.Args = std::move(args);
    return o;
  }
};

// A newer list of a million file lines (45 MB), made once for all the runs
// that need it. Their folder is long, so that their result lines take more
// memory than the lines themselves, which the compare gives back as it goes.
const TempTree& BigListDir() {
  static TempTree dir;
  static bool made = false;
  if (!made) {
    std::string text;
    text.reserve(46u << 20);
    text += "C:\\DATA\\" + std::string(50, 'L') + "\\\r\n";
    char line[64];
    for (int i = 0; i < 1000000; i++) {
      int n = snprintf(line, sizeof line, "f%07d.dat \t%9d\t21-12-1998 10:15:30\r\n", i, i);
      text.append(line, size_t(n));
    }
    WriteFile(dir / "newer.txt", text);
    made = true;
  }
  return dir;
}

// Compare mode under the address-space limit: the load of the newer list
// runs short of memory, and the result lines run out of it.
RunResult RunOutOfMemory(const Installed& app) {
  RunOptions o = app.Options({"/Comp", "D:\\NEWER.TXT", "C:\\OLDER.TXT", "C:\\SAME.TXT", "C:\\DIFF.TXT",
                              "C:\\LATER.TXT", "C:\\LARGER.TXT"});
  o.Drives += ";D=" + BigListDir().Path;
  o.AddressSpaceLimit = kAddressSpaceLimit;
  return RunDisklist(o);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns the address in the console's error screen, or "" when the console
// does not end with that screen.
std::string ScreenAddress(const std::string& console) {
  size_t at = console.rfind("\r\nОШИБКА");
  std::smatch m;
  std::string tail = at == std::string::npos ? "" : console.substr(at);
  return std::regex_match(tail, m, kOutOfMemoryScreen) ? m[1].str() : "";
}

TEST(ExitReport, OrdinaryEndsReportTheirCodeAndLogNothing) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
  } rows[] = {
      {"usage text", {"/?"}, 0},
      {"scan of a small folder", {"C:\\DATA", "C:\\LIST.TXT"}, 0},
      {"compare with five file names", {"/Comp", "a", "b", "c", "d", "e"}, 1},
      {"scan of a missing folder", {"C:\\NONE", "C:\\LIST.TXT"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installed app;
    WriteFile(app.dir / "data/a.txt", "a");
    RunResult r = RunDisklist(app.Options(row.args));
    EXPECT_EQ(r.ExitCode, row.code);
    std::string end = "\r\nПрограмма завершена нормально. Код завершения : " + std::to_string(row.code) + ".\r\n";
    EXPECT_TRUE(EndsWith(r.Err, end)) << r.Err;
    EXPECT_FALSE(Exists(app.log));
  }
}

TEST(ExitReport, TerminationDuringAScanReportsABreak) {
  SKIP_UNDER_WINE("SIGTERM ends wine itself; Windows has no such request");
  Installed app;
  // 60,000 empty files: the whole scan takes a few hundred milliseconds,
  // far longer than the signal needs to arrive.
  for (int d = 0; d < 300; d++) {
    std::string sub = app.dir / ("tree/d" + std::to_string(d));
    MakeDirs(sub);
    for (int f = 0; f < 200; f++) close(open((sub + "/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY, 0644));
  }
  RunOptions o = app.Options({"C:\\TREE", "C:\\LIST.TXT"});
  o.Signal = SIGTERM;
  o.SignalAfter = "Scanning path";
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.ExitCode, 255);
  EXPECT_TRUE(EndsWith(r.Err, kBreakEnd)) << r.Err.substr(r.Err.size() > 300 ? r.Err.size() - 300 : 0);
  EXPECT_EQ(r.Err.find("TOTAL:"), std::string::npos) << "the scan ended before the signal";
  EXPECT_FALSE(Exists(app.log));
}

TEST(ExitReport, OutOfMemoryShowsTheErrorScreenAndLogsOneEntryPerRun) {
#ifdef DISKLIST_SANITIZED
  GTEST_SKIP() << "under the sanitizers: their shadow memory takes terabytes of address space, so no address-space limit leaves room to run";
#endif
  SKIP_UNDER_WINE("an address-space limit (ulimit -v) is Linux's; wine cannot start under one");

  Installed app;
  std::string addresses[2];
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    RunResult r = RunOutOfMemory(app);
    EXPECT_EQ(r.ExitCode, 203);
    EXPECT_EQ(r.Err.compare(0, BannerText().size(), BannerText()), 0) << "start-up failed";
    addresses[run] = ScreenAddress(r.Err);
    EXPECT_NE(addresses[run], "") << r.Err;
  }
  std::string log = FromCp866(ReadFile(app.log));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log, m, std::regex(std::string(kLogEntry) + kLogEntry))) << log;
  EXPECT_EQ(m[1].str(), addresses[0]);
  EXPECT_EQ(m[2].str(), addresses[1]);
}

TEST(ExitReport, UnwritableLogLeavesTheConsoleReportIntact) {
#ifdef DISKLIST_SANITIZED
  GTEST_SKIP() << "under the sanitizers: their shadow memory takes terabytes of address space, so no address-space limit leaves room to run";
#endif
  SKIP_UNDER_WINE("an address-space limit (ulimit -v) is Linux's; wine cannot start under one");

  Installed app;
  MakeDirs(app.log);  // a folder where the log file would be
  RunResult r = RunOutOfMemory(app);
  EXPECT_EQ(r.ExitCode, 203);
  EXPECT_NE(ScreenAddress(r.Err), "") << r.Err;
  struct stat st;
  ASSERT_EQ(stat(app.log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
