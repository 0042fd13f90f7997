// List files under faults: a save cut short by a limit, a stop or a kill,
// two runs appending at once, a compare beside an append, a Ctrl-C while a
// load or save waits, result lists that get no line, links swapped in
// while a scan runs, few descriptors and a tiny stack.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a list held before the run: an earlier block and a Ctrl-Z tail, which
// an append cuts and a taken-back append must put back.
const std::string kBefore = "T:\\OLD\\\r\nold.txt     \t        1\t01-01-2020 00:00:00\r\n\r\n\x1A";

// n files under dir: a block of many 64 KiB writes when n is in the thousands.
void MakeWideFolder(const std::string& dir, int n) {
  MakeDirs(dir);
  for (int i = 0; i < n; i++) {
    std::ofstream(dir + "/f" + std::to_string(i) + ".txt") << "x";
  }
}

long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// The state letter of the process (R running, S asleep, T stopped...); X once gone.
char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return 'X';
  return text[paren + 2];
}

// True once the process is stopped (or gone).
bool Stopped(pid_t pid) {
  char state = StateOf(pid);
  return state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

// Tells, asked again and again, when a process has slept 300 ms on end: a
// run that only works and reads a disk never does, one that waits (for a
// FIFO's other end, a lock) does.
struct WaitWatch {
  Clock::time_point Since{};
  bool Waiting(pid_t pid) {
    if (StateOf(pid) != 'S') {
      Since = {};
      return false;
    }
    if (Since == Clock::time_point{}) Since = Clock::now();
    return Clock::now() - Since > std::chrono::milliseconds(300);
  }
};

const std::vector<std::string> kResultNames = {"same.txt", "diff.txt", "later.txt", "larger.txt"};

// The arguments of a compare of T:\newer with T:\older into the four
// result lists, each name with suffix before its ".TXT".
std::vector<std::string> CompareOf(const std::string& newer, const std::string& older, const std::string& suffix = "") {
  std::vector<std::string> args = {"/Comp", "T:\\" + newer, "T:\\" + older};
  for (const char* result : {"SAME", "DIFF", "LATER", "LARGER"})
    args.push_back("T:\\" + std::string(result) + suffix + ".TXT");
  return args;
}

class ListSafety : public testing::Test {
 protected:
  TempTree T;
  std::string List = T / "list.txt";

  RunOptions Scan(const std::string& path, const std::string& list = "T:\\LIST.TXT") {
    RunOptions o;
    o.Args = {path, list};
    o.Drives = "T=" + T.Path;
    return o;
  }

  // The block a scan of path appends, from a run into a list of its own.
  std::string BlockOf(const std::string& path) {
    std::string solo = T / "solo.txt";
    unlink(solo.c_str());
    RunResult r = RunDisklist(Scan(path, "T:\\SOLO.TXT"));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::string block = ReadFile(solo);
    unlink(solo.c_str());
    return block;
  }

  // Runs the scan of path into the list until a run is caught in the middle
  // of its save (the list grown, not yet by the whole block), then does
  // act to it, stopped; returns that run's result, or ExitCode -2 when no
  // run was caught within a few seconds.
  RunResult CatchInTheSave(const std::string& path, size_t blockSize, const std::function<void(pid_t)>& act) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      WriteFile(List, kBefore);
      bool caught = false;
      RunOptions o = Scan(path);
      o.Watch = [&](pid_t pid) {
        long size = SizeOf(List);
        if (size <= long(kBefore.size())) return true;  // the save has not written yet
        kill(pid, SIGSTOP);
        while (!Stopped(pid)) {
        }
        size = SizeOf(List);
        caught = size < long(kBefore.size() - 1 + blockSize);
        if (caught) act(pid);
        kill(pid, SIGCONT);
        return false;
      };
      RunResult r = RunDisklist(o);
      if (caught) return r;
    }
    RunResult none;
    none.ExitCode = -2;
    return none;
  }
};

TEST_F(ListSafety, ASaveThatFailsPartWayLeavesTheListAsItWasAndIsNamed) {
  SKIP_UNDER_WINE("a file size limit (ulimit -f) is Linux's; wine dies of its SIGXFSZ");
  MakeWideFolder(T / "wide", 3000);
  WriteFile(List, kBefore);
  RunOptions o = Scan("T:\\WIDE");
  o.Limits = {{RLIMIT_FSIZE, long(kBefore.size()) + 20000}};
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.TermSignal, 0);
  EXPECT_EQ(r.ExitCode, 3) << r.Err;
  EXPECT_NE(r.Err.find("Not written: T:\\LIST.TXT: error 101"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(List), kBefore);
}

TEST_F(ListSafety, ASaveStoppedPartWayLeavesTheListAsItWas) {
  SKIP_UNDER_WINE("SIGTERM ends wine itself; Windows has no such request");
  MakeWideFolder(T / "wide", 30000);
  std::string block = BlockOf("T:\\WIDE");
  RunResult r = CatchInTheSave("T:\\WIDE", block.size(), [](pid_t pid) { kill(pid, SIGTERM); });
  ASSERT_NE(r.ExitCode, -2) << "no run was caught in the middle of its save";
  EXPECT_EQ(r.ExitCode, 255) << r.Err;
  EXPECT_EQ(ReadFile(List), kBefore);
}

TEST_F(ListSafety, AfterASaveKilledPartWayTheNextBlockStartsOnALineOfItsOwn) {
  MakeWideFolder(T / "wide", 30000);
  MakeDirs(T / "small");
  WriteFile(T / "small/a.txt", "a");
  std::string wide = BlockOf("T:\\WIDE");
  std::string small = BlockOf("T:\\SMALL");
  RunResult r = CatchInTheSave("T:\\WIDE", wide.size(), [](pid_t pid) { kill(pid, SIGKILL); });
  ASSERT_NE(r.ExitCode, -2) << "no run was caught in the middle of its save";
  ASSERT_EQ(r.TermSignal, SIGKILL);
  std::string cut = ReadFile(List);
  ASSERT_LT(cut.size(), kBefore.size() - 1 + wide.size());

  r = RunDisklist(Scan("T:\\SMALL"));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  std::string after = ReadFile(List);
  bool ended = cut.size() >= 2 && cut.compare(cut.size() - 2, 2, "\r\n") == 0;
  EXPECT_EQ(after, cut + (ended ? "" : "\r\n") + small);
}

TEST_F(ListSafety, ConcurrentScansIntoOneListAppendWholeBlocks) {
  // Two runs over one tree take the same time, so their saves meet; each
  // block takes many writes.
  MakeWideFolder(T / "wide", 20000);
  std::string block = BlockOf("T:\\WIDE");
  int pairs = 0;
  auto deadline = Clock::now() + std::chrono::seconds(1);
  while (pairs < 3 || (Clock::now() < deadline && pairs < 8)) {
    unlink(List.c_str());  // the first run also creates the list
    RunResult first, second;
    std::thread one([&] { first = RunDisklist(Scan("T:\\WIDE")); });
    std::thread two([&] { second = RunDisklist(Scan("T:\\WIDE")); });
    one.join();
    two.join();
    pairs++;
    SCOPED_TRACE("pair " + std::to_string(pairs));
    EXPECT_EQ(first.ExitCode, 0) << first.Err;
    EXPECT_EQ(second.ExitCode, 0) << second.Err;
    ASSERT_EQ(ReadFile(List), block + block);
  }
}

TEST_F(ListSafety, ACompareBesideAnAppendHeldInItsMiddleWaitsForTheWholeBlock) {
  SKIP_UNDER_WINE("SIGSTOP stops the launcher, not the Windows program that wine runs");
  MakeWideFolder(T / "wide", 30000);
  std::string block = BlockOf("T:\\WIDE");
  WriteFile(T / "old.txt", block);
  // While the scan is held in its save, a compare of its list starts: it
  // must wait for the block, not read what is there of it.
  RunResult compare;
  std::thread comparing;
  std::atomic<bool> done{false}, waiting{false};
  RunResult scan = CatchInTheSave("T:\\WIDE", block.size(), [&](pid_t) {
    for (const std::string& name : kResultNames) unlink((T / name).c_str());
    done = waiting = false;
    comparing = std::thread([&] {
      RunOptions o;
      o.Args = CompareOf("LIST.TXT", "OLD.TXT");
      o.Drives = "T=" + T.Path;
      WaitWatch watch;
      o.Watch = [&](pid_t pid) {
        waiting = watch.Waiting(pid);
        return !waiting;
      };
      compare = RunDisklist(o);
      done = true;
    });
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done && !waiting && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(done) << "the compare read the list in the middle of its block:\n" << compare.Err;
  });
  ASSERT_NE(scan.ExitCode, -2) << "no run was caught in the middle of its save";
  comparing.join();
  EXPECT_EQ(scan.ExitCode, 0) << scan.Err;
  EXPECT_EQ(compare.ExitCode, 0) << compare.Err;
  // The results are those of the whole list, as a compare after the save finds them.
  RunOptions after;
  after.Args = CompareOf("LIST.TXT", "OLD.TXT", "2");
  after.Drives = "T=" + T.Path;
  ASSERT_EQ(RunDisklist(after).ExitCode, 0);
  for (const std::string& name : kResultNames) {
    SCOPED_TRACE(name);
    std::string whole = ReadFile(T / (name.substr(0, name.size() - 4) + "2.txt"));
    EXPECT_TRUE(ReadFile(T / name) == whole) << "the compare's results are not those of the whole list";
  }
  EXPECT_NE(ReadFile(T / "same.txt"), "");
}

TEST_F(ListSafety, ACtrlCEndsAWaitForAList) {
  SKIP_UNDER_WINE("FIFOs and flock are Linux's: a Windows program under wine neither waits for them nor meets them");
  WriteFile(T / "small/a.txt", "a");
  WriteFile(T / "old.txt", kBefore);
  const std::string saveStop = "Stopped by Ctrl-Break: T:\\SMALL was not saved to T:\\LIST.TXT";
  const std::string loadStop =
      "Stopped by Ctrl-Break: the newer list T:\\NEW.TXT was not read; nothing compared, no result written";
  enum class Wait : bool { ForFifoEnd, ForLock };
  struct Row {
    const char* Name;
    const char* File;  // what the run waits for
    Wait How;
    std::vector<std::string> Args;
    std::string Says;
  } rows[] = {
      {"a save to a FIFO with no reader", "list.txt", Wait::ForFifoEnd, {"T:\\SMALL", "T:\\LIST.TXT"}, saveStop},
      {"a save beside another run's append", "list.txt", Wait::ForLock, {"T:\\SMALL", "T:\\LIST.TXT"}, saveStop},
      {"a load beside another run's append", "new.txt", Wait::ForLock, CompareOf("NEW.TXT", "OLD.TXT"), loadStop},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::string file = T / row.File;
    unlink(file.c_str());
    int holder = -1;  // the other run, holding the list's lock
    if (row.How == Wait::ForFifoEnd) {
      ASSERT_EQ(mkfifo(file.c_str(), 0666), 0);
    } else {
      WriteFile(file, kBefore);
      holder = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    RunOptions o;
    o.Args = row.Args;
    o.Drives = "T=" + T.Path;
    o.TimeoutSeconds = 30;
    WaitWatch watch;
    o.Watch = [&](pid_t pid) {
      if (!watch.Waiting(pid)) return true;
      kill(pid, SIGINT);  // one press
      return false;
    };
    RunResult r = RunDisklist(o);
    if (holder >= 0) close(holder);
    EXPECT_EQ(r.TermSignal, 0) << "the wait went on past the press";
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_NE(Screen(r.Err).find("\r\n" + row.Says + "\r\n"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("TOTAL:"), std::string::npos) << "the run went on after the stop";
    EXPECT_EQ(r.Err.find("Lines appended"), std::string::npos) << "the run went on after the stop";
    if (row.How == Wait::ForLock) {
      EXPECT_EQ(ReadFile(file), kBefore);
    }
    for (const std::string& name : kResultNames) EXPECT_FALSE(Exists(T / name)) << name;
  }
}

TEST_F(ListSafety, AResultListThatGetsNoLineIsLeftUntouched) {
  const std::string list = "T:\\X\\\r\na.txt       \t        1\t01-01-2020 00:00:00\r\n\r\n";
  WriteFile(T / "new.txt", list);
  WriteFile(T / "old.txt", list);
  std::string binary(4101, '\0');
  for (size_t i = 0; i < binary.size(); i++) binary[i] = char(i * 7);
  binary[4000] = '\x1A';
  WriteFile(T / "bin.dat", binary);
  RunOptions o;
  o.Args = {"/Comp", "T:\\NEW.TXT", "T:\\OLD.TXT", "T:\\SAME.TXT", "T:\\DIFF.TXT", "T:\\LATER.TXT", "T:\\BIN.DAT"};
  o.Drives = "T=" + T.Path;
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.TermSignal, 0) << r.Err;
  EXPECT_EQ(ReadFile(T / "bin.dat"), binary) << "no larger file: the result list stays as it was";
  EXPECT_TRUE(Exists(T / "diff.txt")) << "a missing result list is still made";
  EXPECT_EQ(ReadFile(T / "diff.txt"), "");
  EXPECT_NE(ReadFile(T / "same.txt").find("a.txt"), std::string::npos);
}

TEST_F(ListSafety, ALinkSwappedInDuringAScanIsNeverFollowed) {
  SKIP_UNDER_WINE("wine opens a Unix symbolic link as what it leads to even when asked for the link itself, "
                  "so a link swapped in between the look and the open cannot be told there");
  // scan\sw is a folder and scan\alt a link to a folder outside the scan;
  // the two are exchanged over and over while scans run. Many files before
  // sw make the walk spend time between reading scan and going down.
  MakeWideFolder(T / "scan", 300);
  WriteFile(T / "scan/sw/own.txt", "own");
  WriteFile(T / "target/leaked.txt", "secret");
  ASSERT_EQ(symlink("../target", (T / "scan/alt").c_str()), 0);
  std::atomic<bool> done{false};
  std::atomic<long> swaps{0};
  const std::string sw = T / "scan/sw", alt = T / "scan/alt";
  std::thread swapper([&] {
    while (!done)
      if (renameat2(AT_FDCWD, sw.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE) == 0) swaps++;
  });
  int scans = 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(1500);
  while (Clock::now() < deadline) {
    unlink(List.c_str());
    RunResult r = RunDisklist(Scan("T:\\SCAN"));
    scans++;
    std::string listed = ReadFile(List);
    EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 2) << r.Err;
    if (listed.find("leaked.txt") != std::string::npos) {
      ADD_FAILURE() << "scan " << scans << " listed the link's target:\n" << listed.substr(0, 2000);
      break;
    }
  }
  done = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
}

TEST_F(ListSafety, SixteenDescriptorsListATreeThirtySixLevelsDeep) {
  SKIP_UNDER_WINE("a descriptor limit (ulimit -n) is Linux's; wine, short of descriptors, answers a folder's listing with \"file not found\", an empty folder's answer");
  std::string dir = T.Path;
  for (int i = 0; i < 36; i++) dir += "/a";
  WriteFile(dir + "/deep.txt", "x");
  RunOptions o = Scan("T:\\");
  o.Limits = {{RLIMIT_NOFILE, 16}};
  RunResult r = RunDisklist(o);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  std::string listed = ReadFile(List);
  std::string deepest = "T:\\";
  for (int i = 0; i < 36; i++) deepest += "A\\";
  EXPECT_NE(listed.find(deepest + "\r\ndeep.txt"), std::string::npos) << listed;
}

TEST_F(ListSafety, ATinyStackEndsInRunTimeError202OrACompleteRun) {
  SKIP_UNDER_WINE("a stack limit (ulimit -s) is Linux's; wine dies of it with SIGSEGV, and a Windows stack is set in the .exe");
  WriteFile(T / "a.txt", "a");
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE("run " + std::to_string(i));
    unlink(List.c_str());
    RunOptions o = Scan("T:\\");
    o.Limits = {{RLIMIT_STACK, 16 * 1024}};
    // The arguments and environment take their room from that limit: with
    // the test runner's environment the system's loader may run out before
    // the program does anything at all.
    o.EmptyEnvironment = true;
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.TermSignal, 0) << "a raw signal";
    if (r.ExitCode == 202) {
      EXPECT_NE(r.Err.find("202"), std::string::npos) << r.Err;
    } else {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_NE(ReadFile(List).find("a.txt"), std::string::npos);
    }
  }
}

}  // namespace
