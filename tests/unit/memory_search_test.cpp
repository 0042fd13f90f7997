// The directory search on trees in memory: the DOS names it hands out
// (collisions, Cyrillic, bytes that are no UTF-8, dot names), attributes
// under the walker's masks, "." and "..", sizes and times, the statuses of
// folders that are missing or cannot be read, and changes between searches.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/search/dir_search.h"
#include "platform/names/dos_names.h"
#include "platform/paths/dos_path.h"
#include "platform/paths/drive_map.h"
#include "support/memory_disk.h"
#include "support/temp_tree.h"

namespace {

constexpr uint16_t kDirMask = AttrDirectory | AttrHidden;                             // the walker's folder passes
constexpr uint16_t kFileMask = AttrArchive | AttrSystem | AttrHidden | AttrReadOnly;  // its file pass

enum class ReadOnly : bool { No, Yes };

struct Found {
  std::string Name;
  int Attr;
  bool operator==(const Found& o) const { return Name == o.Name && Attr == o.Attr; }
};
std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.Name << "/" << std::hex << f.Attr; }
using Names = std::vector<std::string>;

// Every entry of one search, or "status N" when it found no folder.
std::vector<Found> Search(const std::string& pattern, uint16_t mask, int16_t* folderError = nullptr) {
  std::vector<Found> out;
  FindRecord r;
  int16_t status = FindFirstEntry(pattern, mask, r);
  if (folderError) *folderError = r.FolderError;
  if (status != 0 && status != 18) out.push_back({"status " + std::to_string(status), 0});
  while (status == 0) {
    out.push_back({r.Name.Str(), r.Attr});
    status = FindNextEntry(r);
  }
  EndSearch(r);
  return out;
}

Names NamesOf(const std::vector<Found>& found) {
  Names n;
  for (const Found& f : found) n.push_back(f.Name);
  return n;
}

const char* const kOtchet = "\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt";  // отчет.txt
const char* const kOtchetDos = "\x8E\x92\x97\x85\x92.TXT";                   // ОТЧЕТ.TXT

TEST(MemorySearch, AliasesAsTheSearchHandsThemOut) {
  struct Row {
    const char* name;
    std::string host;
    std::string dos;
    int attr;
  } rows[] = {
      {"an 8.3 name in upper case keeps it", "A.TXT", "A.TXT", 0x20},
      {"the same name in lower case, later in byte order: an alias", "a.txt", "A6DFA~1.TXT", 0x20},
      {"a dot name: an alias, hidden", ".bashrc", "BA85B8~1", 0x22},
      {"bytes that are no UTF-8", "caf\xE9.txt", "CABCAA~1.TXT", 0x20},
      {"a long name with spaces", "Long File Name.html", "LOE9F5~1.HTM", 0x20},
      {"a Cyrillic 8.3 name in code page 866", kOtchet, kOtchetDos, 0x20},
      // Byte order decides at the first byte, though a later one of the
      // first eight would say otherwise.
      {"of two names for one 8.3 name, the first in byte order keeps it", "AbcdefGh.txt", "ABCDEFGH.TXT", 0x20},
      {"and the other gets an alias", "abcdefgH.txt", "ABBF4B~1.TXT", 0x20},
  };
  // The host's order of the names changes nothing: the search sorts them.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "made in reverse order" : "made in order");
    MemoryDisk disk;
    for (size_t i = 0; i < std::size(rows); i++) {
      const Row& row = rows[reversed ? std::size(rows) - 1 - i : i];
      MemoryHostAddFile(disk.Host, "/mem/d/" + row.host, row.host);
    }
    std::vector<Found> found = Search("C:\\D\\*.*", kFileMask);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_NE(std::find(found.begin(), found.end(), Found{row.dos, row.attr}), found.end());
      // Each DOS name leads back to its own host file.
      std::string host;
      EXPECT_EQ(ResolveDosPath("C:\\D\\" + row.dos, host), 0);
      EXPECT_EQ(host, "/mem/d/" + row.host);
    }
    EXPECT_EQ(found.size(), std::size(rows));
    EXPECT_TRUE(
        std::is_sorted(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.Name < b.Name; }));
  }
}

// Where a table of the search runs: on the host in memory, or on a
// temporary tree of the real disk, for what only a kernel shows.
enum class Where : bool { Memory, RealDisk };

// A tree a table builds on either host, reached as C:.
struct SearchTree {
  Where On;
  std::unique_ptr<MemoryDisk> Disk;
  std::unique_ptr<TempTree> Folder;
  explicit SearchTree(Where on) : On(on) {
    if (on == Where::Memory) {
      Disk = std::make_unique<MemoryDisk>();
      return;
    }
    Folder = std::make_unique<TempTree>();
    std::string error;
    EXPECT_EQ(DriveMapStart(("C=" + Folder->Path).c_str(), error), 0) << error;
  }
  std::string Host(const std::string& rel) const { return (Disk ? std::string("/mem") : Folder->Path) + "/" + rel; }
  void File(const std::string& rel, ReadOnly readOnly = ReadOnly::No) {
    if (Disk) {
      MemoryHostAddFile(Disk->Host, Host(rel)).OwnerMayWrite = readOnly == ReadOnly::No;
      return;
    }
#ifndef _WIN32
    FILE* f = std::fopen(Host(rel).c_str(), "w");
    ASSERT_NE(f, nullptr) << rel;
    std::fclose(f);
    if (readOnly == ReadOnly::Yes) chmod(Host(rel).c_str(), 0444);
#endif
  }
  void Dir(const std::string& rel) {
    if (Disk) {
      MemoryHostAddFolder(Disk->Host, Host(rel));
      return;
    }
#ifndef _WIN32
    ASSERT_EQ(mkdir(Host(rel).c_str(), 0777), 0) << rel;
#endif
  }
  void Link(const std::string& rel, const std::string& target) {
    if (Disk) {
      MemoryHostAddLink(Disk->Host, Host(rel), target);
      return;
    }
#ifndef _WIN32
    ASSERT_EQ(symlink(target.c_str(), Host(rel).c_str()), 0) << rel;
#endif
  }
  void Pipe(const std::string& rel) {
    if (Disk) {
      MemoryHostAddOther(Disk->Host, Host(rel));
      return;
    }
#ifndef _WIN32
    ASSERT_EQ(mkfifo(Host(rel).c_str(), 0644), 0) << rel;
#endif
  }
};

class SearchOnBothHosts : public testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
#ifdef _WIN32
    if (GetParam() == Where::RealDisk) GTEST_SKIP() << "the real disk's links and pipes here are POSIX's";
#endif
  }
};

TEST_P(SearchOnBothHosts, AttributesUnderTheWalkersMasks) {
  SearchTree t(GetParam());
  t.File("plain.txt");
  t.File(".hidden");
  t.File("ro.txt", ReadOnly::Yes);
  t.Dir("sub");
  t.Dir(".hdir");
  t.Link("dirlink", "sub");
  t.Link("filelink", "plain.txt");
  t.Link("dangling", "nowhere");
  t.Pipe("pipe");
  struct Row {
    const char* host;
    int attr;
    bool dirPass, filePass;
  } rows[] = {
      {"plain.txt", 0x20, true, true}, {".hidden", 0x22, true, true},   {"ro.txt", 0x21, true, true},
      {"sub", 0x10, true, false},      {".hdir", 0x12, true, false},    {"dirlink", 0x04, false, true},
      {"filelink", 0x04, false, true}, {"dangling", 0x04, false, true}, {"pipe", 0x04, false, true},
  };
  // Some file systems give no kinds with the names: the host in memory plays one.
  std::vector<bool> kindsLeftOut = {false};
  if (t.Disk) kindsLeftOut.push_back(true);
  for (bool withoutKinds : kindsLeftOut) {
    if (t.Disk) t.Disk->Host.NamesWithoutKinds = withoutKinds;
    std::vector<Found> all = Search("C:\\*.*", 0x37), dirs = Search("C:\\*.*", kDirMask),
                       files = Search("C:\\*.*", kFileMask);
    EXPECT_EQ(all.size(), std::size(rows));
    auto has = [](const std::vector<Found>& v, const Found& f) { return std::find(v.begin(), v.end(), f) != v.end(); };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.host) + (withoutKinds ? ", names without kinds" : ""));
      Found want{LoneDosName(row.host).Str(), row.attr};
      EXPECT_TRUE(has(all, want));
      EXPECT_EQ(has(dirs, want), row.dirPass) << "in the folder pass";
      EXPECT_EQ(has(files, want), row.filePass) << "in the file pass";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, SearchOnBothHosts, testing::Values(Where::Memory, Where::RealDisk),
                         [](const testing::TestParamInfo<Where>& info) {
                           return std::string(info.param == Where::Memory ? "Memory" : "RealDisk");
                         });

// Packs a date and time as the search hands it out.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 | uint32_t(day) << 16 | uint32_t(hour) << 11 |
         uint32_t(minute) << 5 | uint32_t(second / 2);
}

TEST(MemorySearch, DotsSizesAndTimes) {
  MemoryDisk disk;
  MemoryHost& h = disk.Host;
  MemoryHostAddSizedFile(h, "/mem/a/b/big.dat", int64_t(5) << 30);
  MemoryHostAddFile(h, "/mem/a/b/old.txt").ModifiedSec = 86400 * 365;  // 1971
  MemoryHostAddFile(h, "/mem/a/b/new.txt").ModifiedSec = 1718454645;   // 15-06-2024 12:30:45
  MemoryHostAddFile(h, "/mem/a/b/far.txt").ModifiedSec = 7000000000;   // 2191
  MemoryHostFind(h, "/mem/a/b")->ModifiedSec = 946684800;              // 01-01-2000
  MemoryHostFind(h, "/mem/a")->ModifiedSec = 1262304000;               // 01-01-2010
  EXPECT_EQ(Search("C:\\*.*", kDirMask), (std::vector<Found>{{"A", 0x10}})) << "no dots in a root";
  EXPECT_EQ(NamesOf(Search("C:\\A\\B\\*.*", kDirMask)), (Names{".", "..", "BIG.DAT", "FAR.TXT", "NEW.TXT", "OLD.TXT"}))
      << "dots first in a folder";
  std::vector<FindRecord> got;
  FindRecord r;
  for (int16_t s = FindFirstEntry("C:\\A\\B\\*.*", kDirMask, r); s == 0; s = FindNextEntry(r)) got.push_back(r);
  EndSearch(r);
  ASSERT_EQ(got.size(), 6u);
  struct Row {
    const char* name;
    size_t index;
    uint32_t time;
    int64_t size;
  } rows[] = {
      {". carries the folder's own time", 0, Packed(2000, 1, 1, 0, 0, 0), 0},
      {".. carries its parent's", 1, Packed(2010, 1, 1, 0, 0, 0), 0},
      {"5 GiB keep their size", 2, Packed(2023, 11, 14, 22, 13, 20), int64_t(5) << 30},  // the clock's time
      {"a time after 2107 is its last second", 3, 0xFF9FBF7Du, 0},
      {"a time in range", 4, Packed(2024, 6, 15, 12, 30, 45), 0},
      {"a time before 1980 is 1980", 5, Packed(1980, 1, 1, 0, 0, 0), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(got[row.index].Time, row.time);
    EXPECT_EQ(got[row.index].Size, row.size);
  }
}

// A folder's host names are kept in blocks, each with a head of one byte
// (up to 31 bytes) or two: every entry is looked at under its own name, so
// each size comes back once, and sizes of every magnitude whole.
// Names whose aliases meet in pairs and that are alike in their first 14
// bytes, names that differ only in case, and short names of every length.
std::vector<std::string> CrowdedFolder(size_t longNames) {
  std::vector<std::string> hosts;
  for (size_t i = 0; i < longNames; i++) hosts.push_back("Long document " + std::to_string(i) + ".html");
  for (int i = 0; i < 200; i++) {
    std::string base = "f" + std::to_string(i);
    hosts.push_back(base + ".txt");
    hosts.push_back(i % 2 ? "F" + std::to_string(i) + ".TXT" : "F" + std::to_string(i) + ".txt");
    hosts.push_back(std::string(size_t(1 + i % 8), char('a' + i % 26)) + std::to_string(i % 3));
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

TEST(MemorySearch, ManyNamesEachNamedInByteOrderAndListedInDosOrder) {
  // 20,000 names are named and sorted on several threads, 3,000 on one;
  // their aliases meet, so the order of names alike in their first bytes tells.
  for (size_t longNames : {size_t(3000), size_t(20000)}) {
    SCOPED_TRACE(std::to_string(longNames) + " long names");
    std::vector<std::string> hosts = CrowdedFolder(longNames);
    std::vector<std::string_view> views(hosts.begin(), hosts.end());
    std::vector<Str12> dos;
    AssignDosNames(views, dos);
    // Each DOS name with its host name's place in byte order, the file's size here.
    std::vector<std::pair<std::string, int64_t>> want;
    for (size_t i = 0; i < dos.size(); i++) want.push_back({dos[i].Str(), int64_t(i)});
    std::sort(want.begin(), want.end());
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(reversed ? "made in reverse order" : "made in order");
      MemoryDisk disk;
      for (size_t k = 0; k < hosts.size(); k++) {
        size_t i = reversed ? hosts.size() - 1 - k : k;
        MemoryHostAddSizedFile(disk.Host, "/mem/d/" + hosts[i], int64_t(i));
      }
      std::vector<std::pair<std::string, int64_t>> got;
      FindRecord r;
      for (int16_t st = FindFirstEntry("C:\\D\\*.*", kFileMask, r); st == 0; st = FindNextEntry(r))
        got.push_back({r.Name.Str(), r.Size});
      EndSearch(r);
      EXPECT_TRUE(got == want);
    }
  }
}

TEST(MemorySearch, NamesOfEveryLengthAcrossBlocksEachWithItsOwnInfo) {
  MemoryDisk disk;
  MemoryHost& h = disk.Host;
  std::vector<int64_t> sizes;
  for (int i = 0; i < 3000; i++) {
    std::string name = std::to_string(i) + "-" + std::string(size_t(i % 250), 'n') + ".dat";
    int64_t size = i == 0 ? INT64_MAX : i == 1 ? (int64_t(1) << 56) + 1 : int64_t(i) << (i % 40);
    MemoryHostAddSizedFile(h, "/mem/many/" + name, size);
    sizes.push_back(size);
  }
  auto sorted = [](std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  auto search = [] {
    std::vector<int64_t> got;
    FindRecord r;
    for (int16_t st = FindFirstEntry("C:\\MANY\\*.*", kFileMask, r); st == 0; st = FindNextEntry(r))
      got.push_back(r.Size);
    EndSearch(r);
    return got;
  };
  for (bool withoutKinds : {false, true}) {
    SCOPED_TRACE(withoutKinds ? "a host that gives no kinds" : "kinds from the read");
    h.NamesWithoutKinds = withoutKinds;
    ForgetAllDirectories();
    std::vector<int64_t> want = sizes;
    EXPECT_EQ(sorted(search()), sorted(want));
    // Looked at again by the next search of the same listing: a big file
    // made small, a small one made big.
    MemoryHostFind(h, "/mem/many/0-.dat")->Size = 7;
    MemoryHostFind(h, "/mem/many/2-nn.dat")->Size = int64_t(3) << 40;
    want[0] = 7;
    want[2] = int64_t(3) << 40;
    EXPECT_EQ(sorted(search()), sorted(want));
    MemoryHostFind(h, "/mem/many/0-.dat")->Size = sizes[0];
    MemoryHostFind(h, "/mem/many/2-nn.dat")->Size = sizes[2];
  }
  h.NamesWithoutKinds = false;
}

TEST(MemorySearch, FoldersMissingOrNotReadWhole) {
  struct Row {
    const char* name;
    std::string pattern;
    void (*spoil)(MemoryHost&);
    Names want;
    int16_t folderError;
  } rows[] = {
      {"a missing folder", "C:\\MISSING\\*.*", nullptr, {"status 3"}, 0},
      {"a file as a folder", "C:\\SUB\\ONE.TXT\\*.*", nullptr, {"status 3"}, 0},
      {"a drive not mapped", "Q:\\*.*", nullptr, {"status 3"}, 0},
      {"no name matches", "C:\\SUB\\*.EXE", nullptr, {}, 0},
      {"a folder that cannot be opened: its dots only",
       "C:\\SUB\\*.*",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/sub")->Denied = true; },
       {".", ".."},
       5},
      {"a folder whose reading fails: the names read before",
       "C:\\SUB\\*.*",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/sub")->NamesBeforeFailure = 1; },
       {".", "..", "ONE.TXT"},
       100},
      {"no handle left: not taken for empty",
       "C:\\SUB\\*.*",
       [](MemoryHost& h) { h.MaxOpenHandles = 0; },
       {"status 3"},
       4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryDisk disk;
    MemoryHostAddFile(disk.Host, "/mem/sub/one.txt");
    MemoryHostAddFile(disk.Host, "/mem/sub/two.txt");
    if (row.spoil) row.spoil(disk.Host);
    int16_t folderError = -1;
    EXPECT_EQ(NamesOf(Search(row.pattern, kDirMask, &folderError)), row.want);
    EXPECT_EQ(folderError, row.folderError);
  }
}

TEST(MemorySearch, ChangesAreSeenByTheNextSearch) {
  struct Row {
    const char* name;
    int64_t tick;  // how far the clock moves between changes
  } rows[] = {
      {"a clock that stands still: times never tell a change", 0},
      {"a clock a minute on each time", 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryDisk disk;
    MemoryHost& h = disk.Host;
    MemoryHostAddFile(h, "/mem/a/one.txt", "1");
    h.NowSec += row.tick;
    EXPECT_EQ(NamesOf(Search("C:\\A\\*.*", kFileMask)), (Names{"ONE.TXT"}));
    h.NowSec += row.tick;
    MemoryHostAddFile(h, "/mem/a/two.txt");
    EXPECT_EQ(NamesOf(Search("C:\\A\\*.*", kFileMask)), (Names{"ONE.TXT", "TWO.TXT"}));
    h.NowSec += row.tick;
    MemoryHostRemove(h, "/mem/a/one.txt");
    EXPECT_EQ(NamesOf(Search("C:\\A\\*.*", kFileMask)), (Names{"TWO.TXT"}));
    // A folder put in place of another with the same times is still another folder.
    MemoryEntry old = *MemoryHostFind(h, "/mem/a");
    MemoryEntry& fresh = MemoryHostReplaceFolder(h, "/mem/a");
    fresh.ModifiedSec = old.ModifiedSec;
    fresh.ChangedSec = old.ChangedSec;
    MemoryHostAddFile(h, "/mem/a/three.txt");
    MemoryHostFind(h, "/mem/a")->ModifiedSec = old.ModifiedSec;
    MemoryHostFind(h, "/mem/a")->ChangedSec = old.ChangedSec;
    EXPECT_EQ(NamesOf(Search("C:\\A\\*.*", kFileMask)), (Names{"THREE.TXT"}));
    MemoryHostRemove(h, "/mem/a");
    EXPECT_EQ(NamesOf(Search("C:\\A\\*.*", kFileMask)), (Names{"status 3"}));
  }
}

TEST(MemorySearch, SearchesNestAndLeaveNoHandleBehindThemButTheCaches) {
  MemoryDisk disk;
  for (const char* d : {"d1", "d2", "d3"}) {
    MemoryHostAddFile(disk.Host, std::string("/mem/") + d + "/f.txt");
    MemoryHostAddFile(disk.Host, std::string("/mem/") + d + "/g.txt");
  }
  Names seen;
  FindRecord outer;
  int16_t s = FindFirstEntry("C:\\*.*", kDirMask, outer);
  while (s == 0) {
    std::string dir = outer.Name.Str();
    FindRecord inner, again;
    int16_t si = FindFirstEntry("C:\\" + dir + "\\*.*", kFileMask, inner);
    int16_t sa = FindFirstEntry("C:\\" + dir + "\\*.*", kFileMask, again);
    while (si == 0) {
      seen.push_back(dir + "\\" + inner.Name.Str());
      si = FindNextEntry(inner);
    }
    EndSearch(inner);
    EXPECT_EQ(sa, 0);
    EXPECT_EQ(again.Name.Str(), "F.TXT");
    EXPECT_EQ(FindNextEntry(again), 0);
    EXPECT_EQ(again.Name.Str(), "G.TXT");
    EndSearch(again);
    s = FindNextEntry(outer);
  }
  EndSearch(outer);
  EXPECT_EQ(seen, (Names{"D1\\F.TXT", "D1\\G.TXT", "D2\\F.TXT", "D2\\G.TXT", "D3\\F.TXT", "D3\\G.TXT"}));
  // The cache may keep a few folders open; forgetting the listings closes them all.
  ForgetAllDirectories();
  EXPECT_EQ(MemoryHostOpenCount(disk.Host), 0);
}

}  // namespace
