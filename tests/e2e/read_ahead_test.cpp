// The scan's read-ahead: however many threads read the tree, the list, the
// console and the exit code are those of the one-thread walk; a tree that
// changes during the scan still gives each folder from one reading.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

// Builds fixture trees in a temporary folder, runs the program on them and compares what it leaves
// behind. Each run goes through RunDisklist with the folder "tree" as drive T: and "out" as drive
// O:, and DISKLIST_THREADS sets the number of threads. The first test takes a one-thread run as
// the reference for 2, 8 and 16 threads. The second sends a signal in mid-scan. The third splits
// the list into blocks by directory line and checks them while another thread alters the tree.
struct Scan {
  RunResult Run;
  std::string List;
};

Scan ScanWith(const TempTree& dir, int threads, bool ordinaryUser = false) {
  std::string out = dir / "out";
  // A run appends to a list that exists, so the list of the previous run has to go first, or the
  // comparison would see both.
  std::remove((out + "/list.txt").c_str());
  RunOptions o;
  o.Drives = "T=" + (dir / "tree") + ";O=" + out;
  o.Args = {"T:", "O:\\LIST.TXT"};
  o.ExtraEnv = {{"DISKLIST_THREADS", std::to_string(threads)}};
  o.OrdinaryUser = ordinaryUser;
  Scan s;
  s.Run = RunDisklist(o);
  s.List = ReadFile(out + "/list.txt");
  return s;
}

void Files(const std::string& folder, const std::string& stem, int n) {
  for (int i = 0; i < n; i++) {
    char name[64];
    // Size, time and extension vary with i, so an entry given another's data shows up in the list.
    // With i = 4 and stem "f" the file is f0004.data, 4 bytes long, timed 1700000244.
    std::snprintf(name, sizeof name, "%s%04d%s", stem.c_str(), i, i % 3 == 0 ? ".txt" : ".data");
    WriteFile(folder + "/" + name, std::string(size_t(i % 7), 'x'));
    // The time is set after the write, which would otherwise stamp the file with the present.
    SetMTime(folder + "/" + name, 1700000000L + i * 61);
  }
}

// Folders named by deep and wide trees; the walk meets them in DOS-name
// order, which is not the order they were made in.
void DeepTree(const std::string& t) {
  std::string p = t;
  for (int level = 1; level <= 24; level++) {
    // p keeps growing, so each level lies inside the one before, and "side" is a sibling of the
    // next level.
    p += "/Level " + std::to_string(level);
    Files(p, "f", 3);
    Files(p + "/side", "Long side file ", 2);
  }
}

void WideTree(const std::string& t) {
  Files(t, "Root file with a long name ", 2600);  // chunks of the walker's own listing
  for (int i = 0; i < 150; i++) Files(t + "/dir" + std::to_string(i), "f", 12);
  Files(t + "/dir7/big", "Big folder entry ", 3100);  // a big folder a worker reads
  Files(t + "/.hidden", "h", 4);
  MakeDirs(t + "/empty");
  // The targets are relative, so they resolve from t, the folder that holds the links.
  symlink("dir3", (t + "/link to dir3").c_str());
  symlink("dir3/f0000.txt", (t + "/link to file").c_str());
}

// A folder big enough to be named and sorted on several threads, its long
// names' aliases colliding, beside short names that look like aliases.
void FlatTree(const std::string& t) {
  Files(t, "Long entry name ", 17000);
  for (const char* n : {"LONGEN~1.TXT", "lo0000~1.dat", "long entry name 0001.txt.bak"}) WriteFile(t + "/" + n, "y");
}

void UnreadableTree(const std::string& t) {
  for (int i = 0; i < 30; i++) Files(t + "/part" + std::to_string(i), "f", 5);
  Files(t + "/part4/locked", "f", 5);
  Files(t + "/part9/passonly", "f", 5);
  Files(t + "/part9/passonly/inner", "f", 5);
  Files(t + "/part20/locked", "f", 1500);
  // Permissions are taken away only once the files are in place, as making them needs access to
  // the folders.
  for (const char* d : {"/part4/locked", "/part20/locked"}) chmod((t + d).c_str(), 0);
  chmod((t + "/part9/passonly").c_str(), 0311);  // entered, not listed
}

void OpenToAll(const TempTree& dir) {
  // The run as uid 65534 must pass through the temporary folder, read tree and create its list in
  // out. chmod is not subject to the umask, and folders further down keep their own modes.
  for (const char* d : {"", "/tree", "/out"}) chmod((dir.Path + d).c_str(), 0777);
}

TEST(ReadAhead, TheSameListConsoleAndExitCodeAtAnyNumberOfThreads) {
  struct Row {
    const char* Name;
    std::function<void(const std::string&)> Build;
    bool OrdinaryUser;
    int ExitCode;
  } rows[] = {
      {"deep, with folders too deep for a DOS path", DeepTree, false, 2},
      {"wide, with big folders, links and hidden ones", WideTree, false, 0},
      {"one folder of 17,000 entries", FlatTree, false, 0},
      {"unreadable folders among readable ones", UnreadableTree, true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.OrdinaryUser && !WineExe().empty()) {
      std::printf("row \"%s\" skipped under wine: it refuses a run as another user\n", row.Name);
      continue;
    }
    TempTree dir;
    MakeDirs(dir / "tree");
    MakeDirs(dir / "out");
    row.Build(dir / "tree");
    OpenToAll(dir);
    Scan one = ScanWith(dir, 1, row.OrdinaryUser);
    EXPECT_EQ(one.Run.ExitCode, row.ExitCode) << one.Run.Err;
    ASSERT_FALSE(one.List.empty());
    for (int threads : {2, 8, 16}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      Scan many = ScanWith(dir, threads, row.OrdinaryUser);
      EXPECT_EQ(many.Run.ExitCode, one.Run.ExitCode);
      EXPECT_EQ(many.List, one.List);
      EXPECT_EQ(Screen(many.Run.Err), Screen(one.Run.Err));
    }
  }
}

TEST(ReadAhead, SignalsStopTheScanAsWithOneThread) {
  TempTree dir;
  MakeDirs(dir / "out");
  for (int i = 0; i < 300; i++) Files(dir / ("tree/d" + std::to_string(i)), "f", 100);
  OpenToAll(dir);
  struct Row {
    const char* Name;
    int Signal;
    int ExitCode;
    const char* Says;
  } rows[] = {
      {"Ctrl-Break", SIGINT, 2, "\r\nStopped by Ctrl-Break: T: was not saved to O:\\LIST.TXT"},
      {"termination", SIGTERM, 255, "\r\nПрограмма прервана по <Ctrl-Break> !\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.Signal == SIGTERM && !WineExe().empty()) {
      std::printf("row \"%s\" skipped under wine: SIGTERM ends wine itself\n", row.Name);
      continue;
    }
    RunOptions o;
    o.Drives = "T=" + (dir / "tree") + ";O=" + (dir / "out");
    o.Args = {"T:", "O:\\LIST.TXT"};
    o.ExtraEnv = {{"DISKLIST_THREADS", "8"}};
    o.Signal = row.Signal;
    o.SignalAfter = "Scanning path";
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, row.ExitCode) << r.Err;
    EXPECT_NE(Screen(r.Err).find(row.Says), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("TOTAL:"), std::string::npos) << "the scan ended before the signal";
    EXPECT_FALSE(Exists(dir / "out/list.txt"));
  }
}

// The list's blocks: each directory line with the entry lines under it.
std::map<std::string, std::vector<std::string>> Blocks(const std::string& list, std::vector<std::string>& repeated) {
  std::map<std::string, std::vector<std::string>> blocks;
  std::string current;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find("\r\n", at);
    // A last line without CR LF runs to the end of the text; at then passes the size and the loop
    // ends.
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    at = end + 2;
    if (line.empty()) continue;
    // Entry lines hold tabs between name, size and time; a directory line has none.
    if (line.find('\t') == std::string::npos) {
      current = line;
      if (blocks.count(current)) repeated.push_back(current);
      // The lookup alone creates the key, so a folder without files still appears in the map.
      blocks[current];
      continue;
    }
    blocks[current].push_back(line);
  }
  return blocks;
}

TEST(ReadAhead, FoldersChangingDuringTheScanAreEachListedFromOneReading) {
  TempTree dir;
  MakeDirs(dir / "out");
  std::string t = dir / "tree";
  for (int i = 0; i < 60; i++) Files(t + "/still" + std::to_string(i), "f", 40);
  for (int i = 0; i < 4; i++) Files(t + "/busy" + std::to_string(i), "b", 200);
  // The reference is read before the changer starts.
  Scan before = ScanWith(dir, 1);
  ASSERT_EQ(before.Run.ExitCode, 0);
  std::vector<std::string> none;
  auto still = Blocks(before.List, none);

  // Files come and go in the busy folders, and one of them keeps being
  // renamed away and back, while the scans run.
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int n = 0; !stop; n++) {
      std::string busy = t + "/busy" + std::to_string(n % 4);
      std::string name = busy + "/new" + std::to_string(n % 500) + ".tmp";
      if (n % 2 == 0)
        WriteFile(name, "n");
      else
        unlink((t + "/busy" + std::to_string((n + 1) % 4) + "/new" + std::to_string((n + 499) % 500) + ".tmp").c_str());
      // The same thread writes and renames, so no write finds busy3 away; WriteFile would make the
      // folder anew and the rename back would fail.
      if (n % 50 == 0) {
        rename((t + "/busy3").c_str(), (t + "/away").c_str());
        rename((t + "/away").c_str(), (t + "/busy3").c_str());
      }
    }
  });
  for (int run = 0; run < 6; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    Scan s = ScanWith(dir, 8);
    // A folder renamed away at the moment the walker came to it is named as gone.
    EXPECT_TRUE(s.Run.ExitCode == 0 || s.Run.ExitCode == 2) << s.Run.Err;
    std::vector<std::string> repeated;
    auto blocks = Blocks(s.List, repeated);
    // The message is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(repeated.empty()) << "listed twice: " << repeated.front();
    for (const auto& b : blocks) {
      // Whole lines are compared: name, size and time together.
      std::set<std::string> names(b.second.begin(), b.second.end());
      EXPECT_EQ(names.size(), b.second.size()) << "an entry twice in " << b.first;
      // (No ASSERT while the changer runs: the test must reach its join.)
      if (b.first.find("STILL") != std::string::npos) {
        // The count comes first because still[...] inserts a missing key.
        EXPECT_TRUE(still.count(b.first)) << b.first;
        EXPECT_EQ(b.second, still[b.first]) << b.first;
      }
    }
    // The loop above sees only folders that were listed; this one finds those left out.
    for (const auto& b : still) {
      if (b.first.find("STILL") != std::string::npos) {
        EXPECT_TRUE(blocks.count(b.first)) << "missing " << b.first;
      }
    }
  }
  stop = true;
  // A thread destroyed while joinable ends the process, and this one uses t and stop by reference.
  changer.join();
}

// Returns true when some descriptor of process pid is open on folder or below it.
bool HoldsOpen(pid_t pid, const std::string& folder) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string t(target, size_t(n));
    if (t == folder || t.compare(0, folder.size() + 1, folder + "/") == 0) found = true;
  }
  closedir(d);
  return found;
}

bool Stopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return true;
  char state = text[paren + 2];
  return state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

size_t KeptFiles(const std::string& list) {
  std::string lower = list;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  size_t n = 0;
  for (size_t at = lower.find("keep.txt"); at != std::string::npos; at = lower.find("keep.txt", at + 1)) n++;
  return n;
}

// The walk below R/P holds every folder of its path open: R/P renamed while
// it is inside R/P/a loses none of the folders after a, at any thread count.
TEST(ReadAhead, AFolderRenamedAboveTheWalkLosesNothing) {
  SKIP_UNDER_WINE("the test finds the walk in R/P/a by the descriptors Linux shows");
  for (int threads : {1, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    bool caught = false;
    Scan s;
    for (int run = 0; run < 20 && !caught; run++) {
      TempTree dir;
      MakeDirs(dir / "out");
      std::string p = dir / "tree/R/P";
      for (char c = 'a'; c <= 'h'; c++) WriteFile(p + "/" + c + "/l1/l2/l3/l4/l5/l6/keep.txt", "k");
      for (int i = 0; i < 200; i++) Files(p + "/a/s" + std::to_string(i), "f", 3);
      RunOptions o;
      o.Drives = "T=" + (dir / "tree") + ";O=" + (dir / "out");
      o.Args = {"T:", "O:\\LIST.TXT"};
      o.ExtraEnv = {{"DISKLIST_THREADS", std::to_string(threads)}};
      o.Watch = [&](pid_t pid) {
        if (!HoldsOpen(pid, p + "/a")) return true;
        kill(pid, SIGSTOP);
        while (!Stopped(pid)) {
        }
        caught = rename(p.c_str(), (p + "m").c_str()) == 0;
        kill(pid, SIGCONT);
        return false;
      };
      s.Run = RunDisklist(o);
      s.List = ReadFile(dir / "out/list.txt");
    }
    ASSERT_TRUE(caught) << "no run was caught inside R/P/a";
    EXPECT_EQ(s.Run.ExitCode, 0) << s.Run.Err;
    EXPECT_EQ(KeptFiles(s.List), 8u) << s.Run.Err;
  }
}

}  // namespace
