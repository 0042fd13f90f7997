// How far a scan reaches: never into a file system that holds no files of
// a disk, and, reading ahead on many threads, in no more memory than one
// thread takes plus the read-ahead's bound.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// A file system mounted on a folder of a test's tree, unmounted at the end
// of scope (before the tree is removed).
struct Mounted {
  std::string Path;
  bool Ok = false;
  Mounted(const std::string& type, const std::string& path) : Path(path) {
    MakeDirs(path);
    Ok = mount(type.c_str(), path.c_str(), type.c_str(), 0, nullptr) == 0;
  }
  ~Mounted() {
    if (Ok) umount2(Path.c_str(), MNT_DETACH);
  }
};

struct Scan {
  RunResult Run;
  std::string List;
};

Scan ScanOf(const TempTree& dir, const std::string& path, int threads) {
  std::string out = dir / "out";
  std::remove((out + "/list.txt").c_str());
  RunOptions o;
  o.Drives = "T=" + (dir / "tree") + ";O=" + out;
  o.Args = {path, "O:\\LIST.TXT"};
  o.ExtraEnv = {{"DISKLIST_THREADS", std::to_string(threads)}};
  Scan s;
  s.Run = RunDisklist(o);
  s.List = ReadFile(out + "/list.txt");
  return s;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(ScanReach, APseudoFileSystemMountKeepsItsLineAndIsNotEntered) {
  SKIP_UNDER_WINE("Windows has no file system that holds no files of a disk");
  TempTree dir;
  MakeDirs(dir / "out");
  WriteFile(dir / "tree/a/f.txt", "x");
  WriteFile(dir / "tree/z/g.txt", "y");
  Mounted proc("proc", dir / "tree/a/p");
  Mounted sys("sysfs", dir / "tree/s");
  if (!proc.Ok || !sys.Ok) GTEST_SKIP() << "mounting proc and sysfs needs root (mount(2) refused)";

  Scan one = ScanOf(dir, "T:", 1);
  EXPECT_EQ(one.Run.ExitCode, 0) << one.Run.Err;
  // Each mount point's directory line, and nothing under it.
  EXPECT_EQ(Count(one.List, "T:\\A\\P\\\r\n"), 1u) << one.List;
  EXPECT_EQ(Count(one.List, "T:\\S\\\r\n"), 1u) << one.List;
  EXPECT_EQ(Count(one.List, "T:\\A\\P\\"), 1u) << one.List;
  EXPECT_EQ(Count(one.List, "T:\\S\\"), 1u) << one.List;
  EXPECT_EQ(Count(one.List, "\t") / 2, 2u) << "f.txt and g.txt only:\n" << one.List;
  std::string screen = Screen(one.Run.Err);
  EXPECT_EQ(Count(screen, "\r\nNot entered T:\\A\\P\\: a proc file system\r\n"), 1u) << screen;
  EXPECT_EQ(Count(screen, "\r\nNot entered T:\\S\\: a sysfs file system\r\n"), 1u) << screen;
  EXPECT_EQ(screen.find("Left out"), std::string::npos) << screen;

  // The workers reading ahead leave them too: the same list and console.
  Scan many = ScanOf(dir, "T:", 16);
  EXPECT_EQ(many.Run.ExitCode, 0);
  EXPECT_EQ(many.List, one.List);
  EXPECT_EQ(Screen(many.Run.Err), screen);

  // Named on the command line, a folder of one is scanned as asked.
  Scan named = ScanOf(dir, "T:\\A\\P\\SYS\\KERNEL\\", 4);
  EXPECT_NE(named.List.find("T:\\A\\P\\SYS\\KERNEL\\\r\n"), std::string::npos) << named.Run.Err;
  EXPECT_NE(named.List.find("\r\nostype      \t"), std::string::npos) << named.List.substr(0, 2000);
  EXPECT_EQ(Screen(named.Run.Err).find("Not entered T:\\A\\P\\"), std::string::npos);
}

// 200,000 empty folders took 173 MB read ahead on 16 threads, 14 MB on one.
TEST(ScanReach, EmptyFoldersReadAheadStayWithinAnAddressSpaceLimit) {
#ifdef DISKLIST_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  SKIP_UNDER_WINE("wine alone needs more address space than the limit");
  TempTree dir;
  MakeDirs(dir / "out");
  // On a file system in memory: 200,000 folders made and removed on a disk take half a minute.
  Mounted memory("tmpfs", dir / "tree");
  if (!memory.Ok) GTEST_SKIP() << "mounting a tmpfs for the tree needs root (mount(2) refused)";
  std::string e = dir / "tree/e";
  MakeDirs(e);
  char name[32];
  for (int i = 0; i < 200000; i++) {
    std::snprintf(name, sizeof name, "/d%06d", i);
    ASSERT_EQ(mkdir((e + name).c_str(), 0755), 0);
  }
  std::vector<std::string> lists;
  for (int threads : {1, 16}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::string out = dir / "out";
    std::remove((out + "/list.txt").c_str());
    RunOptions o;
    o.Drives = "T=" + (dir / "tree") + ";O=" + out;
    o.Args = {"T:", "O:\\LIST.TXT"};
    o.ExtraEnv = {{"DISKLIST_THREADS", std::to_string(threads)}};
    o.AddressSpaceLimit = 100000L * 1024;  // ulimit -v 100000
    RunResult r = RunDisklist(o);
    EXPECT_EQ(r.ExitCode, 0) << Screen(r.Err).substr(0, 2000);
    lists.push_back(ReadFile(out + "/list.txt"));
    EXPECT_EQ(Count(lists.back(), "\r\n"), 200002u + 1);  // the root, E, its folders, the block's end
  }
  EXPECT_EQ(lists[0], lists[1]);
}

}  // namespace
