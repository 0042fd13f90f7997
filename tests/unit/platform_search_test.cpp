// The DOS directory search on temporary host trees: order, "." and "..",
// attributes under the walker's masks, patterns, sizes and times, nesting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/search/dir_search.h"
#include "platform/io/dirs.h"
#include "platform/names/dos_names.h"
#include "platform/paths/drive_map.h"
#include "platform/io/files.h"
#include "support/temp_tree.h"

namespace {

// Builds small trees on the host, maps drive C: to their root and compares what a DOS-style search
// finds there with the expected entries and their order. Tree makes the folder and the mapping;
// Search takes one search from FindFirstEntry through FindNextEntry to the first non-zero status
// and then ends it. Tests that look at times and sizes, or keep several searches open, hold a
// FindRecord of their own and call EndSearch themselves. The drive map and the time zone belong to
// the process and are set anew by each Tree. Later tests change a tree between searches, to show
// that no outdated listing is used.
constexpr uint16_t kDirMask = 18, kFileMask = 39;

struct Tree {
  TempTree Folder;
  // Has to be declared after Folder: members are initialized in the order of declaration, and this
  // one copies Folder's path.
  std::string Root = Folder.Path;
  explicit Tree(const std::string& base = "/tmp") : Folder(base) {
    // Packed times are local times. In UTC the host second 946684800 is midnight on 1 January 2000
    // on every machine, so the tests can spell out the packed values.
    setenv("TZ", "UTC", 1);
    tzset();
    std::string error;
    EXPECT_EQ(DriveMapStart(("C=" + Root).c_str(), error), 0) << error;
  }
  std::string Host(const std::string& rel) const { return Root + "/" + rel; }
  // Makes one level only, so a parent has to be made first. A failed ASSERT leaves just this
  // helper; the test calling it goes on.
  void Dir(const std::string& rel) { ASSERT_EQ(mkdir(Host(rel).c_str(), 0777), 0) << rel; }
  // An existing file is cut to nothing and written anew, so calling this again with another size
  // changes the file in place.
  void File(const std::string& rel, size_t size = 0) {
    FILE* f = std::fopen(Host(rel).c_str(), "w");
    ASSERT_NE(f, nullptr) << rel;
    for (size_t i = 0; i < size; i++) std::fputc('x', f);
    std::fclose(f);
  }
  // Sets a link's own time, not that of its target. For a folder, call it after its entries are
  // made, because adding an entry changes the folder's time.
  void Time(const std::string& rel, time_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << rel;
  }
};

struct Found {
  std::string Name;
  int Attr;
  bool operator==(const Found& o) const { return Name == o.Name && Attr == o.Attr; }
};
std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.Name << "/" << std::hex << f.Attr; }

// Every entry of one search, or the failing status of its start as a name.
std::vector<Found> Search(const std::string& pattern, uint16_t mask) {
  std::vector<Found> out;
  FindRecord r;
  int16_t status = FindFirstEntry(pattern, mask, r);
  // Status 18 means no entry was found and gives an empty list. Any other failure of the start,
  // such as 3, becomes an entry named "status 3", so one comparison covers lists and failures
  // alike.
  if (status != 0 && status != 18) out.push_back({"status " + std::to_string(status), 0});
  while (status == 0) {
    out.push_back({r.Name.Str(), r.Attr});
    status = FindNextEntry(r);
  }
  // Reached after a failed start as well; ending such a record is allowed.
  EndSearch(r);
  return out;
}

std::vector<std::string> Names(const std::vector<Found>& found) {
  std::vector<std::string> n;
  for (const Found& f : found) n.push_back(f.Name);
  return n;
}

using Names_ = std::vector<std::string>;

TEST(DirSearch, DotEntriesFirstInSubdirectoriesOnlyThenDosNameOrder) {
  Tree t;
  t.Dir("sub");
  t.File("sub/zeta.txt");
  t.File("sub/Alpha.txt");
  t.File("sub/Long File Name.html");
  t.File("b.txt");
  // The mask 18 is 0x12, directory and hidden: it adds these to ordinary files rather than
  // selecting directories, so B.TXT appears too. The mask 39 is 0x27 and lacks the directory bit
  // 0x10, so the file pass shows neither folders nor dot entries.
  EXPECT_EQ(Names(Search("C:\\*.*", kDirMask)), (Names_{"B.TXT", "SUB"}));
  EXPECT_EQ(Search("C:\\SUB\\*.*", kDirMask),
            (std::vector<Found>{{".", 0x10}, {"..", 0x10}, {"ALPHA.TXT", 0x20}, {"LOE9F5~1.HTM", 0x20},
                                {"ZETA.TXT", 0x20}}));
  // The file pass does not see "." and "..".
  EXPECT_EQ(Names(Search("C:\\SUB\\*.*", kFileMask)), (Names_{"ALPHA.TXT", "LOE9F5~1.HTM", "ZETA.TXT"}));
}

TEST(DirSearch, HostNamesOnDiskGetTheirDosNames) {
  Tree t;
  t.File("a.txt");
  t.File("A.TXT");
  t.File("\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt");  // отчет.txt
  t.File("caf\xE9.txt");                                         // not valid UTF-8
  t.File(".bashrc");
  t.File("Long File Name.html");
  // The order is that of the DOS names' bytes: "." (0x2E) puts A.TXT before A6DFA~1.TXT, and 0x8E
  // follows the Latin letters because bytes count as unsigned. The leading dot of .bashrc adds the
  // hidden bit 0x02 to 0x20.
  EXPECT_EQ(Search("C:\\*.*", kFileMask),
            (std::vector<Found>{{"A.TXT", 0x20},
                                {"A6DFA~1.TXT", 0x20},
                                {"BA85B8~1", 0x22},
                                {"CABCAA~1.TXT", 0x20},
                                {"LOE9F5~1.HTM", 0x20},
                                {"\x8E\x92\x97\x85\x92.TXT", 0x20}}));  // ОТЧЕТ.TXT
  // Each DOS name finds its own host file again.
  FindRecord r;
  ASSERT_EQ(FindFirstEntry("C:\\a6dfa~1.txt", kFileMask, r), 0);
  EXPECT_EQ(r.Name.Str(), "A6DFA~1.TXT");
  EndSearch(r);
}

TEST(DirSearch, DotCarriesOwnTimeAndDotDotTheParents) {
  Tree t;
  t.Dir("a");
  t.Dir("a/b");
  t.Time("a/b", 946684800);  // 01-01-2000 00:00:00
  t.Time("a", 1262304000);   // 01-01-2010 00:00:00
  FindRecord r;
  ASSERT_EQ(FindFirstEntry("C:\\A\\B\\*.*", kDirMask, r), 0);
  EXPECT_EQ(r.Name.Str(), ".");
  // The year counts from 1980 in the bits from 25 up, the month starts at bit 21 and the day at
  // bit 16. The year 2000 gives 20 here, and 2010 gives 30 for the parent below.
  EXPECT_EQ(r.Time, (20u << 25) | (1u << 21) | (1u << 16));
  ASSERT_EQ(FindNextEntry(r), 0);
  EXPECT_EQ(r.Name.Str(), "..");
  EXPECT_EQ(r.Time, (30u << 25) | (1u << 21) | (1u << 16));
  EXPECT_EQ(FindNextEntry(r), 18);
  EndSearch(r);
}

TEST(DirSearch, SymbolicLinkToDirectoryIsNotFollowed) {
  Tree t;
  t.Dir("sub");
  t.File("sub/inner.txt");
  ASSERT_EQ(symlink("sub", t.Host("link").c_str()), 0);
  // The mask 0x37 covers the directory bit and the system bit 0x04. The link comes back with 0x04
  // alone, so a walk that descends into entries with 0x10 passes it by.
  std::vector<Found> root = Search("C:\\*.*", 0x37);
  EXPECT_EQ(root, (std::vector<Found>{{"LINK", 0x04}, {"SUB", 0x10}}));
}

TEST(DirSearch, Patterns) {
  Tree t;
  for (const char* n : {"a", "ab", "ab.c", "abc", "x.exe", "y.exe", "z.ex", "readme.txt"}) t.File(n);
  t.Dir("tools.exe");
  // A pattern without a dot has an empty extension, so "*" finds AB but not AB.C. A question mark
  // also matches the end of a field: "*.EX?" finds Z.EX and "A?.*" finds A.
  struct Row {
    const char* pattern;
    uint16_t mask;
    Names_ want;
  } rows[] = {
      {"C:\\*.EXE", kFileMask, {"X.EXE", "Y.EXE"}},
      {"C:\\*.exe", kDirMask, {"TOOLS.EXE", "X.EXE", "Y.EXE"}},
      {"C:\\*", kFileMask, {"A", "AB", "ABC"}},
      {"C:\\A?.*", kFileMask, {"A", "AB", "AB.C"}},
      {"C:\\?", kFileMask, {"A"}},
      {"C:\\*.EX?", kFileMask, {"X.EXE", "Y.EXE", "Z.EX"}},
      {"C:\\README.TXT", kFileMask, {"README.TXT"}},
      {"C:\\nothing.*", kFileMask, {}},
      {"C:*.EXE", kFileMask, {"X.EXE", "Y.EXE"}},
      {"*.EXE", kFileMask, {"status 3"}},  // the working directory is on no drive: no current drive
  };
  for (const Row& row : rows) EXPECT_EQ(Names(Search(row.pattern, row.mask)), row.want) << row.pattern;
  // Makes C: the current drive, after which the pattern that gave status 3 in the table finds its
  // files.
  DosChDir("C:");
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(Names(Search("*.EXE", kFileMask)), (Names_{"X.EXE", "Y.EXE"}));
}

// Status 3 stands for a folder that cannot be reached: missing, a file in its place, or an unknown
// drive. A folder that exists but holds no match gives 18, hence an empty list.
TEST(DirSearch, StatusOfMissingDirectories) {
  Tree t;
  t.File("file.txt");
  t.Dir("empty");
  struct Row {
    const char* pattern;
    Names_ want;
  } rows[] = {
      {"C:\\MISSING\\*.*", {"status 3"}},
      {"C:\\FILE.TXT\\*.*", {"status 3"}},
      {"Q:\\*.*", {"status 3"}},
      {"C:\\EMPTY\\*.TXT", {}},
      {"C:\\EMPTY\\*.*", {".", ".."}},
  };
  for (const Row& row : rows) EXPECT_EQ(Names(Search(row.pattern, kDirMask)), row.want) << row.pattern;
  FindRecord r;
  EXPECT_EQ(FindFirstEntry("C:\\EMPTY\\*.TXT", kFileMask, r), 18);
  // Going on after a search that found nothing gives 18 again.
  EXPECT_EQ(FindNextEntry(r), 18);
  EndSearch(r);
  EndSearch(r);  // twice is harmless
}

TEST(DirSearch, UnreadableDirectoryListsOnlyDotEntries) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a mode-000 folder anyway";
  Tree t;
  t.Dir("locked");
  t.File("locked/secret.txt");
  // The folder can still be found, only not read, so the search starts without an error and gives
  // the dot entries.
  chmod(t.Host("locked").c_str(), 0);
  EXPECT_EQ(Names(Search("C:\\LOCKED\\*.*", kDirMask)), (Names_{".", ".."}));
}

TEST(DirSearch, SizeIsSixtyFourBitAndTimesAreClamped) {
  Tree t;
  int fd = open(t.Host("big.dat").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 5 GiB is 5368709120 bytes, more than 32 bits can hold; a size cut to 32 bits would come out as
  // 1 GiB.
  ASSERT_EQ(ftruncate(fd, int64_t(5) << 30), 0);  // sparse: takes no room
  close(fd);
  t.File("old.txt");
  t.Time("old.txt", 86400 * 365);          // 1971
  t.File("new.txt");
  t.Time("new.txt", 1718454645);           // 15-06-2024 12:30:45
  t.File("far.txt");
  struct timespec far[2] = {{int64_t(7000000000), 0}, {int64_t(7000000000), 0}};  // 2191
  // Not every file system accepts a time this late; where it is refused, the upper limit is not
  // checked.
  bool farSet = utimensat(AT_FDCWD, t.Host("far.txt").c_str(), far, 0) == 0;
  FindRecord r;
  ASSERT_EQ(FindFirstEntry("C:\\BIG.DAT", kFileMask, r), 0);
  EXPECT_EQ(r.Size, int64_t(5) << 30);
  EndSearch(r);
  ASSERT_EQ(FindFirstEntry("C:\\OLD.TXT", kFileMask, r), 0);
  // Packed years begin at 1980, so a time in 1971 is raised to the earliest date: month 1 at bit
  // 21 and day 1 at bit 16 make 0x00210000.
  EXPECT_EQ(r.Time, 0x00210000u);  // 01-01-1980 00:00:00
  EndSearch(r);
  ASSERT_EQ(FindFirstEntry("C:\\NEW.TXT", kFileMask, r), 0);
  // Seconds are kept in steps of two: 45 becomes 22, which reads back as 44.
  EXPECT_EQ(r.Time, (44u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 22u);
  EndSearch(r);
  if (farSet) {
    ASSERT_EQ(FindFirstEntry("C:\\FAR.TXT", kFileMask, r), 0);
    EXPECT_EQ(r.Time, 0xFF9FBF7Du);  // 31-12-2107 23:59:58
    EndSearch(r);
  }
}

TEST(DirSearch, SeventyThousandFilesAllListedInOrder) {
  Tree t;
  t.Dir("many");
  // More entries than a 16-bit count or index could number.
  const int n = 70000;
  for (int i = 0; i < n; i++) {
    char name[64];
    // Long names: every one needs an alias, many share the first characters.
    std::snprintf(name, sizeof name, "many/file number %05d.txt", i);
    int fd = open(t.Host(name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::vector<Found> found = Search("C:\\MANY\\*.*", kFileMask);
  ASSERT_EQ(found.size(), size_t(n));
  // Strictly ascending names prove two things at once: the order is right and no alias was given
  // twice.
  for (size_t i = 1; i < found.size(); i++) ASSERT_LT(found[i - 1].Name, found[i].Name) << i;
}

TEST(DirSearch, SearchesNest) {
  Tree t;
  for (const char* d : {"d1", "d2", "d3"}) {
    t.Dir(d);
    t.File(std::string(d) + "/f.txt");
    t.File(std::string(d) + "/g.txt");
  }
  std::vector<std::string> seen;
  FindRecord outer;
  int16_t s = FindFirstEntry("C:\\*.*", kDirMask, outer);
  while (s == 0) {
    // Each folder gets a new record while the outer search stays open, so the inner searches must
    // not disturb the outer one's position.
    FindRecord inner;
    std::string dir = outer.Name.Str();
    int16_t si = FindFirstEntry("C:\\" + dir + "\\*.*", kFileMask, inner);
    // A second search of the same directory alongside.
    FindRecord again;
    int16_t sa = FindFirstEntry("C:\\" + dir + "\\*.*", kFileMask, again);
    while (si == 0) {
      seen.push_back(dir + "\\" + inner.Name.Str());
      si = FindNextEntry(inner);
    }
    EndSearch(inner);
    // The other search of this folder has run to its end and been closed by now; this one must
    // still stand at its first entry and go on from there.
    EXPECT_EQ(sa, 0);
    EXPECT_EQ(again.Name.Str(), "F.TXT");
    EXPECT_EQ(FindNextEntry(again), 0);
    EXPECT_EQ(again.Name.Str(), "G.TXT");
    EndSearch(again);
    s = FindNextEntry(outer);
  }
  EndSearch(outer);
  EXPECT_EQ(seen, (Names_{"D1\\F.TXT", "D1\\G.TXT", "D2\\F.TXT", "D2\\G.TXT", "D3\\F.TXT", "D3\\G.TXT"}));
}

TEST(DirSearch, ChangesAreSeenByTheNextSearch) {
  Tree t;
  t.Dir("a");
  t.File("a/one.txt", 1);
  t.Dir("b");
  EXPECT_EQ(Names(Search("C:\\A\\*.*", kFileMask)), (Names_{"ONE.TXT"}));
  t.File("a/two.txt");
  // The search before may have left a listing of this folder behind; the added file must appear
  // all the same.
  EXPECT_EQ(Names(Search("C:\\A\\*.*", kFileMask)), (Names_{"ONE.TXT", "TWO.TXT"}));
  // A file that grows leaves its folder's times alone; a later scan sees it.
  t.File("a/one.txt", 5);
  EXPECT_EQ(Names(Search("C:\\A\\*.*", kDirMask)).size(), 4u);  // the walker's passes 1 and 3
  FindRecord r;
  ASSERT_EQ(FindFirstEntry("C:\\A\\ONE.TXT", kFileMask, r), 0);
  EXPECT_EQ(r.Size, 5);
  EndSearch(r);
  t.File("a/one.txt", 7);
  // The size must also be current when the file is reached through a wildcard, not only by its
  // exact name as above.
  ASSERT_EQ(FindFirstEntry("C:\\A\\*.*", kFileMask, r), 0);
  EXPECT_EQ(r.Size, 7);
  EndSearch(r);
  rmdir(t.Host("b").c_str());
  EXPECT_EQ(Names(Search("C:\\B\\*.*", kDirMask)), (Names_{"status 3"}));
}

TEST(DirSearch, NamesThatMoveToAnotherFolderAreFollowed) {
  Tree t;
  t.Dir("Docs");
  t.File("Docs/old.txt");
  // A search of the folder alone, and one inside a search of the root, as a
  // walk makes it.
  auto alone = [] { return Names(Search("C:\\DOCS\\*.*", kFileMask)); };
  auto inWalk = [] {
    FindRecord outer;
    EXPECT_EQ(FindFirstEntry("C:\\*.*", kDirMask, outer), 0);
    Names_ inner = Names(Search("C:\\DOCS\\*.*", kFileMask));
    EndSearch(outer);
    return inner;
  };
  EXPECT_EQ(alone(), (Names_{"OLD.TXT"}));
  EXPECT_EQ(inWalk(), (Names_{"OLD.TXT"}));
  // "DOCS" sorts before "Docs" and takes its DOS name; Docs gets an alias.
  t.Dir("DOCS");
  t.File("DOCS/new.txt");
  // The same DOS path now means another host folder, so a remembered way from C:\DOCS to Docs
  // would wrongly give OLD.TXT.
  EXPECT_EQ(inWalk(), (Names_{"NEW.TXT"}));
  EXPECT_EQ(alone(), (Names_{"NEW.TXT"}));
  Names_ root = Names(Search("C:\\*.*", kDirMask));
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[1], "DOCS");
  // The older folder stays reachable under its alias. The alias is taken from the listing, so the
  // test does not depend on its hash.
  EXPECT_EQ(Names(Search("C:\\" + root[0] + "\\*.*", kFileMask)), (Names_{"OLD.TXT"}));
}

TEST(DirSearch, FolderReadWithoutDescriptorsLeftIsNotTakenForEmpty) {
  Tree t;
  t.Dir("sub");
  t.File("sub/f.txt");
  EXPECT_EQ(Names(Search("C:\\*.*", kDirMask)), (Names_{"SUB"}));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  // A low limit keeps the loop that uses up the descriptors short; a limit already lower is left
  // as it is.
  if (low.rlim_cur > 64) low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Every descriptor but one taken: the folder opens, its copy for reading does not.
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  ASSERT_FALSE(taken.empty());
  close(taken.back());
  taken.pop_back();
  std::vector<Found> tight = Search("C:\\SUB\\*.*", kFileMask);
  // The descriptors are given back before anything is checked, so that the checks and the next
  // search can open files again.
  for (int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &old);
  // Either answer is right, a failure or the complete list. An empty list would mean that the
  // failed read was taken for an empty folder.
  if (tight != std::vector<Found>{{"status 3", 0}}) {
    EXPECT_EQ(Names(tight), (Names_{"F.TXT"}));
  }
  // With descriptors available again the file must be there, so the failed attempt must not have
  // been remembered.
  EXPECT_EQ(Names(Search("C:\\SUB\\*.*", kFileMask)), (Names_{"F.TXT"}));
}

// A ramfs stamps changes with the kernel's coarse clock, as older kernels do
// on every file system and FAT does in two-second steps: a folder changed
// twice within one tick keeps its times.
struct CoarseTimeMount {
  TempTree Folder;
  std::string Dir = Folder.Path;
  // Mounting needs privilege; without it this stays false, the test is skipped and nothing is
  // unmounted.
  bool Mounted = mount("none", Dir.c_str(), "ramfs", 0, nullptr) == 0;
  ~CoarseTimeMount() {
    // Cached listings hold folders open: let go of them, then detach.
    std::string error;
    DriveMapStart("C=/", error);
    // Runs before the members are destroyed, so the mount is off the folder by the time Folder
    // goes.
    if (Mounted) umount2(Dir.c_str(), MNT_DETACH);
  }
};

TEST(DirSearch, ChangesAreSeenWhereTimesAreCoarse) {
  CoarseTimeMount m;
  if (!m.Mounted) GTEST_SKIP() << "cannot mount a ramfs here";
  // Declared after the mount and so destroyed before it, while the file system its folder lies on
  // is still in place.
  Tree t(m.Dir);
  t.Dir("a");
  t.File("a/one.txt", 1);
  EXPECT_EQ(Names(Search("C:\\A\\*.*", kFileMask)), (Names_{"ONE.TXT"}));
  // Made right after the search, this change may leave the folder with the very times it had
  // before, so comparing times alone could miss it.
  t.File("a/two.txt");
  EXPECT_EQ(Names(Search("C:\\A\\*.*", kFileMask)), (Names_{"ONE.TXT", "TWO.TXT"}));
  t.Dir("a/sub");
  EXPECT_EQ(Names(Search("C:\\A\\*.*", kDirMask)), (Names_{".", "..", "ONE.TXT", "SUB", "TWO.TXT"}));
  EXPECT_EQ(Names(Search("C:\\A\\SUB\\*.*", kDirMask)), (Names_{".", ".."}));
  t.File("a/sub/deep.txt");
  EXPECT_EQ(Names(Search("C:\\A\\SUB\\*.*", kFileMask)), (Names_{"DEEP.TXT"}));
  // A removal has to be noticed as well as an addition.
  unlink(t.Host("a/two.txt").c_str());
  EXPECT_EQ(Names(Search("C:\\A\\*.*", kFileMask)), (Names_{"ONE.TXT"}));
}

}  // namespace
