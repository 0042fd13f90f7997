// The drive map, DOS path resolution, current directories, directory change
// and creation on temporary host trees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/search/dir_search.h"
#include "platform/io/dirs.h"
#include "platform/names/dos_names.h"
#include "platform/paths/dos_path.h"
#include "platform/paths/drive_map.h"
#include "platform/host_posix.h"
#include "platform/io/files.h"
#include "support/temp_tree.h"

namespace {

struct TempFolder : TempTree {
  std::string Host(const std::string& rel) const { return Path + "/" + rel; }
  // Makes one level only, so a parent has to be made before its child. A failed ASSERT leaves this
  // method alone; the test goes on.
  void Dir(const std::string& rel) const { ASSERT_EQ(mkdir(Host(rel).c_str(), 0777), 0) << rel; }
  void File(const std::string& rel) const {
    int fd = open(Host(rel).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << rel;
    close(fd);
  }
};

bool HostEntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Replaces the drive map, which the whole process shares; a test therefore sets its own map before
// it resolves paths.
void Map(const std::string& value) {
  std::string error;
  ASSERT_EQ(DriveMapStart(value.c_str(), error), 0) << error;
}

// Hands the status out through the parameter and returns the host path, which the tests look at
// only when the status is 0.
std::string Resolved(std::string_view dos, int16_t& status) {
  std::string host;
  status = ResolveDosPath(dos, host);
  return host;
}

// --- drive map ------------------------------------------------------------

TEST(DriveMap, GoodValues) {
  TempFolder a, b;
  struct Row {
    const char* what;
    std::string value;
    char letter;
    std::string root;
  } rows[] = {
      {"unset means C=/", "", 'C', "/"},
      {"only empty entries mean C=/", ";;", 'C', "/"},
      {"lower-case letter, trailing ;", "d=" + a.Path + ";", 'D', a.Path},
      {"trailing slashes dropped", "C=" + b.Path + "//", 'C', b.Path},
      {"second entry", "C=" + a.Path + ";Z=" + b.Path, 'Z', b.Path},
  };
  for (const Row& row : rows) {
    std::string error;
    ASSERT_EQ(DriveMapStart(row.value.c_str(), error), 0) << row.what << ": " << error;
    std::string host;
    // Resolving the bare root shows the folder a letter stands for, with closing slashes dropped:
    // C=/x// gives /x, though / itself stays.
    EXPECT_EQ(ResolveDosPath(std::string(1, row.letter) + ":\\", host), 0) << row.what;
    EXPECT_EQ(host, row.root) << row.what;
  }
  std::string error;
  ASSERT_EQ(DriveMapStart(nullptr, error), 0);
  EXPECT_EQ(DosPathOfHost("/"), "C:\\");
}

TEST(DriveMap, MalformedValuesNameTheEntry) {
  struct Row {
    const char* value;
    const char* entry;
  } rows[] = {
      {"x", "x"},
      {"C=/;x", "x"},
      {"1=/tmp", "1=/tmp"},
      {"CD=/tmp", "CD=/tmp"},
      {"=/tmp", "=/tmp"},
      {"C=/tmp;c=/usr", "c=/usr"},
      {"C=tmp", "C=tmp"},
      {"C=", "C="},
      {"C=./x", "C=./x"},
  };
  TempFolder keep;
  // K is mapped first so that the last check can tell whether the refused values left this map in
  // place.
  Map("K=" + keep.Path);
  for (const Row& row : rows) {
    std::string error;
    EXPECT_EQ(DriveMapStart(row.value, error), 1) << row.value;
    // The message has to quote the entry at fault alone: for C=/;x that is x, not the whole value.
    EXPECT_NE(error.find(std::string("DISKLIST_DRIVES entry \"") + row.entry + "\""), std::string::npos)
        << row.value << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
  std::string error;
  DriveMapStart("x", error);
  EXPECT_EQ(error, "disklist: DISKLIST_DRIVES entry \"x\" has no '='");
  // A refused value leaves the map as it was.
  EXPECT_EQ(RemovableMediaQuery('K' - 'A' + 1), 1);
}

TEST(DriveMap, RemovableMediaQuery) {
  TempFolder a;
  a.File("file");
  // Only A leads to a real folder. B's folder is missing and F leads to a file, and both answer 15
  // just like the unmapped 3 and the numbers 0 and 27 outside A to Z.
  Map("A=" + a.Path + ";B=" + a.Path + "/missing;F=" + a.Host("file"));
  struct Row {
    uint8_t drive;
    uint16_t want;
  } rows[] = {{1, 1}, {2, 15}, {3, 15}, {6, 15}, {0, 15}, {27, 15}};
  for (const Row& row : rows) EXPECT_EQ(RemovableMediaQuery(row.drive), row.want) << "drive " << int(row.drive);
}

TEST(DriveMap, BlockDeviceFlagsFromSysfs) {
  // A fake sysfs: sdb is removable, sda is not; sda spins, sdb does not,
  // loop0 does not say; partitions carry no flag.
  TempFolder sys;
  // Parents stand before their children, because Dir makes one level at a time.
  for (const char* d : {"dev", "dev/block", "devices", "devices/sda", "devices/sda/sda1", "devices/sdb",
                        "devices/sdb/sdb1", "devices/loop0", "devices/sda/queue", "devices/sdb/queue", "devices/virtio1", "devices/virtio1/vda",
                        "devices/virtio1/vda/queue"})
    sys.Dir(d);
  auto put = [&](const std::string& rel, const char* text) {
    FILE* f = std::fopen(sys.Host(rel).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  put("devices/sda/removable", "0\n");
  put("devices/sdb/removable", "1\n");
  put("devices/loop0/removable", "1\n");
  put("devices/sda/queue/rotational", "1\n");
  put("devices/sdb/queue/rotational", "0\n");
  put("devices/virtio1/vda/queue/rotational", "1\n");
  put("devices/virtio1/vda/removable", "0\n");
  // As in the real sysfs, dev/block holds links named major:minor. The target is relative to the
  // link's own folder, hence two steps up.
  ASSERT_EQ(symlink("../../devices/sda/sda1", sys.Host("dev/block/8:1").c_str()), 0);
  ASSERT_EQ(symlink("../../devices/sdb/sdb1", sys.Host("dev/block/8:17").c_str()), 0);
  ASSERT_EQ(symlink("../../devices/loop0", sys.Host("dev/block/7:0").c_str()), 0);
  ASSERT_EQ(symlink("../../devices/virtio1/vda", sys.Host("dev/block/254:0").c_str()), 0);
  struct Row {
    const char* what;
    unsigned major, minor;
    int removable, rotational;
  } rows[] = {
      {"partition of a fixed spinning disk", 8, 1, 0, 1},
      {"partition of a removable solid-state disk", 8, 17, 1, 0},
      {"whole device with its own flags", 7, 0, 1, -1},
      {"virtio disk, spinning by default", 254, 0, 0, -1},
      {"no block device", 0, 42, -1, -1},
  };
  // A partition has no flag files of its own, so for 8:1 the answer comes from sda, the folder
  // above sda1. -1 means not known: 0:42 has no link, loop0 has no queue folder, and for the
  // virtio disk a rotational 1 is only the default and proves nothing.
  for (const Row& row : rows) {
    EXPECT_EQ(RemovableFlag(sys.Path, row.major, row.minor), row.removable) << row.what;
    EXPECT_EQ(RotationalFlag(sys.Path, row.major, row.minor), row.rotational) << row.what;
  }
}

// --- current drive and directory at start ---------------------------------

struct WorkingDirectory {
  std::string Saved;
  WorkingDirectory() {
    char buf[PATH_MAX];
    Saved = getcwd(buf, sizeof buf) ? buf : "/";
  }
  // Changes back by the saved path. The tests declare this object after their temporary folders,
  // so it is destroyed first and the process has left those folders before they are destroyed.
  ~WorkingDirectory() { EXPECT_EQ(chdir(Saved.c_str()), 0); }
};

TEST(CurrentDirectory, LongestPrefixOfTheWorkingDirectory) {
  TempFolder t;
  t.Dir("Sub");
  t.Dir("Sub/Long Folder Name");
  WorkingDirectory wd;
  // The change has to come before Map, because the start of the drive map takes the current drive
  // and directory from the working directory. Both C=/ and D hold it; D wins with the longer root.
  ASSERT_EQ(chdir(t.Host("Sub/Long Folder Name").c_str()), 0);
  Map("C=/;D=" + t.Path);
  EXPECT_EQ(GetCurDir().Str(), "D:\\SUB\\" + LoneDosName("Long Folder Name").Str());
  // Relative names work from there.
  int16_t status;
  EXPECT_EQ(Resolved(".", status), t.Host("Sub/Long Folder Name"));
  EXPECT_EQ(status, 0);
  // The other drive starts at its root.
  DosChDir("C:");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(GetCurDir().Str(), "C:\\");
  // The host's working directory stays where it was.
  char buf[PATH_MAX];
  EXPECT_EQ(std::string(getcwd(buf, sizeof buf)), t.Host("Sub/Long Folder Name"));
}

TEST(CurrentDirectory, NoDriveHoldsTheWorkingDirectory) {
  TempFolder elsewhere, d, e;
  WorkingDirectory wd;
  ASSERT_EQ(chdir(elsewhere.Path.c_str()), 0);
  // Both folders get an x.txt, so status 15 below can't come from a missing file.
  std::ofstream(d.Path + "/x.txt") << "x";
  std::ofstream(elsewhere.Path + "/x.txt") << "x";
  Map("E=" + e.Path + ";D=" + d.Path);
  EXPECT_EQ(WorkingDirOutsideDrives(), elsewhere.Path);
  // The text lists the drives by letter, not in the order they were given.
  EXPECT_EQ(DriveMapText(), "D=" + d.Path + ";E=" + e.Path);
  // A path without a drive letter names nothing, as on an unmapped drive;
  // one with a letter still works.
  struct Row {
    const char* dos;
    int16_t status;
  } rows[] = {{"X.TXT", 15}, {".", 15}, {"\\X.TXT", 15}, {"..\\X.TXT", 15}, {"D:X.TXT", 0}, {"D:\\X.TXT", 0}};
  for (const Row& row : rows) {
    int16_t status;
    Resolved(row.dos, status);
    EXPECT_EQ(status, row.status) << row.dos;
  }
  std::string host;
  EXPECT_EQ(ResolveForCreate("NEW.TXT", host), 15);
  DosMkDir("NEWDIR");
  EXPECT_EQ(IoResult(), 15);
  // A drive made current by a change gives relative paths a home again.
  DosChDir("D:");
  EXPECT_EQ(IoResult(), 0);
  int16_t status = 0;
  EXPECT_EQ(Resolved("X.TXT", status), d.Path + "/x.txt");
  // The working directory is now itself the root of a drive, so it no longer counts as outside.
  Map("D=" + elsewhere.Path);
  EXPECT_EQ(WorkingDirOutsideDrives(), "");
}

// --- resolution -----------------------------------------------------------

struct ResolveTree {
  TempFolder C, D;
  ResolveTree() {
    C.Dir("Sub");
    C.File("Sub/file.txt");
    C.Dir("Long Directory Name");
    C.File("Long Directory Name/x.txt");
    C.File("longfile.htm");
    EXPECT_EQ(symlink("Sub", C.Host("link").c_str()), 0);
    C.Dir("\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0");  // Папка
    D.Dir("lists");
    Map("C=" + C.Path + ";D=" + D.Path);
    // The relative rows of the tests count from here. The result is checked with EXPECT since an
    // ASSERT returns a value expression, which a constructor doesn't allow.
    DosChDir("C:\\SUB");
    EXPECT_EQ(IoResult(), 0);
  }
};

// The statuses follow DOS: 2 when only the last name is missing, 3 when a folder on the way is
// missing or is a file, 15 for a drive without a root. Extra .. steps stop at the root, so
// ..\..\..\SUB from C:\SUB still reaches Sub.
TEST(Resolve, DosPathRows) {
  ResolveTree t;
  std::string longDir = LoneDosName("Long Directory Name").Str();
  struct Row {
    std::string dos;
    int16_t status;
    std::string host;  // relative to C's folder
  } rows[] = {
      {"C:\\SUB\\FILE.TXT", 0, "Sub/file.txt"},
      {"c:\\sub\\file.txt", 0, "Sub/file.txt"},
      {"C:FILE.TXT", 0, "Sub/file.txt"},
      {"\\SUB\\FILE.TXT", 0, "Sub/file.txt"},
      {"FILE.TXT", 0, "Sub/file.txt"},
      {".\\FILE.TXT", 0, "Sub/file.txt"},
      {"..\\SUB\\.\\FILE.TXT", 0, "Sub/file.txt"},
      {"..\\..\\..\\SUB\\FILE.TXT", 0, "Sub/file.txt"},
      {"C:\\" + longDir + "\\X.TXT", 0, "Long Directory Name/x.txt"},
      {"C:\\LINK\\FILE.TXT", 0, "link/file.txt"},
      {"C:\\LONGFILENAME.HTML", 2, ""},  // never cut: LONGFILE.HTM is another file
      {"C:\\VERYLONGNAME.TEXT\\FILE.TXT", 3, ""},
      {"C:\\\x8F\xA0\xAF\xAA\xA0", 0, "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"},  // папка -> Папка
      {"C:\\", 0, ""},
      {"C:\\SUB\\NOPE.TXT", 2, ""},
      {"C:\\NOPE\\FILE.TXT", 3, ""},
      {"C:\\SUB\\FILE.TXT\\X", 3, ""},
      {"C:\\Long Directory Name\\X.TXT", 0, "Long Directory Name/x.txt"},
      {"Q:\\X", 15, ""},
  };
  for (const Row& row : rows) {
    int16_t status;
    std::string host = Resolved(row.dos, status);
    EXPECT_EQ(status, row.status) << row.dos;
    if (row.status == 0) {
      EXPECT_EQ(host, row.host.empty() ? t.C.Path : t.C.Host(row.host)) << row.dos;
    }
  }
}

TEST(Resolve, ForCreateRows) {
  ResolveTree t;
  struct Row {
    std::string dos;
    int16_t status;
    std::string host;
  } rows[] = {
      {"D:\\LISTS\\ALL.TXT", 0, t.D.Host("lists/all.txt")},
      {"D:\\LISTS\\VeryLongName.Text", 0, t.D.Host("lists/VeryLongName.Text")},
      {"D:\\LISTS\\\x8E\x92\x97\x85\x92.TXT", 0, t.D.Host("lists/\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt")},
      {"C:\\SUB\\FILE.TXT", 0, t.C.Host("Sub/file.txt")},
      {"D:\\NOPE\\ALL.TXT", 3, ""},
      {"D:\\LISTS\\A?.TXT", 123, ""},
      {"D:\\LISTS\\*.TXT", 123, ""},
      {"C:\\SUB\\*.TXT", 123, ""},  // refused even where a search would match files
      {"D:\\LISTS\\" + std::string(70, 'A'), 0, t.D.Host("lists/" + std::string(70, 'A'))},  // 79 in all
      {"D:\\LISTS\\" + std::string(71, 'A'), 123, ""},
      {"Q:\\ALL.TXT", 15, ""},
  };
  for (const Row& row : rows) {
    std::string host;
    EXPECT_EQ(ResolveForCreate(row.dos, host), row.status) << row.dos;
    if (row.status == 0) {
      EXPECT_EQ(host, row.host) << row.dos;
    }
  }
}

TEST(Resolve, CreatedNamesAreFoundAgain) {
  ResolveTree t;
  // A file made under a name must be found under it again, or an append
  // would never find the list it made and would empty it on every run.
  struct Row {
    std::string dos;
    const char* host;  // under D's folder
  } rows[] = {
      {"D:\\LISTS\\NEW.TXT", "lists/new.txt"},
      {"D:\\LISTS\\List.Txt", "lists/list.txt"},  // an 8.3 name in lower case
      {"D:\\LISTS\\LIST.", "lists/list"},        // an empty extension is none
      {"D:\\LISTS\\VERYLONGNAME.TEXT", "lists/VERYLONGNAME.TEXT"},
      {"D:\\LISTS\\Scan-2024-05.txt", "lists/Scan-2024-05.txt"},
      {"D:\\LISTS\\Scan-2024-06.txt", "lists/Scan-2024-06.txt"},  // not the May list its cut would name
      {"D:\\LISTS\\A.B.C", "lists/A.B.C"},
      {"D:\\LISTS\\my.list.txt", "lists/my.list.txt"},  // not MY.LIS
      {"D:\\LISTS\\.TXT", "lists/.TXT"},
      {"D:\\LISTS\\A\x7F.TXT", "lists/A\x7F.TXT"},
      {"D:\\LISTS\\My Notes.txt", "lists/My Notes.txt"},
      {"D:\\LISTS\\\x8C\xA0\xA9 2024.txt", "lists/\xD0\x9C\xD0\xB0\xD0\xB9 2024.txt"},  // Май 2024.txt
  };
  for (const Row& row : rows) {
    std::string host;
    int16_t status = ResolveForCreate(row.dos, host);
    ASSERT_EQ(status, 0) << row.dos;
    EXPECT_EQ(host, t.D.Host(row.host)) << row.dos;
    int fd = open(host.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << row.dos;
    close(fd);
    // The file was made straight on the host, so names remembered for the folder may not include
    // it; they are dropped here or the next lookup could miss the file.
    ForgetDirectory(t.D.Host("lists"));
    std::string again;
    EXPECT_EQ(ResolveDosPath(row.dos, again), 0) << row.dos;
    // The same typed name has to lead to the same host file. The two Scan-2024 rows begin with the
    // same eight characters, so a cut would send the second to the first one's file.
    EXPECT_EQ(again, host) << row.dos;
  }
}

TEST(Resolve, DosPathOfHost) {
  ResolveTree t;
  struct Row {
    std::string host;
    std::string dos;
  } rows[] = {
      {t.C.Host("Sub/file.txt"), "C:\\SUB\\FILE.TXT"},
      {t.C.Path, "C:\\"},
      {t.C.Path + "/", "C:\\"},
      {t.C.Host("Long Directory Name"), "C:\\" + LoneDosName("Long Directory Name").Str()},
      {t.C.Host("\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"), "C:\\\x8F\x80\x8F\x8A\x80"},  // ПАПКА
      {t.D.Host("lists"), "D:\\LISTS"},
      {t.C.Host("not/there.txt"), "C:\\NOT\\THERE.TXT"},
      {"/", ""},
      {"relative/path", ""},
  };
  // Parts that don't exist are simply upper-cased, as in NOT\THERE.TXT, while a long existing name
  // gives its DOS name. The last two rows lie under no drive's root or have no root at all.
  for (const Row& row : rows) EXPECT_EQ(DosPathOfHost(row.host), row.dos) << row.host;
}

TEST(Resolve, DosPathOfHostText) {
  ResolveTree t;
  struct Row {
    const char* name;
    std::string host;  // code page 866
    int16_t status;
    std::string dos;
  } rows[] = {
      {"an existing file", t.C.Host("Sub/file.txt"), 0, "C:\\SUB\\FILE.TXT"},
      {"a folder with a long name", t.C.Host("Long Directory Name"), 0,
       "C:\\" + LoneDosName("Long Directory Name").Str()},
      {"Cyrillic converted for the host", t.C.Host("\x8F\xA0\xAF\xAA\xA0"), 0, "C:\\\x8F\x80\x8F\x8A\x80"},
      {"missing, as it would be typed", t.C.Host("nope"), 2, "C:\\NOPE"},
      {"a missing long name whole", t.C.Host("Sub/Scan-2024-05.txt"), 2, "C:\\SUB\\SCAN-2024-05.TXT"},
      {"on no drive", "/", 15, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string dos;
    // The DOS text is filled in with status 2 as well, and a missing long name is upper-cased
    // whole, not cut to 8.3.
    EXPECT_EQ(DosPathOfHostText(row.host, dos), row.status);
    EXPECT_EQ(dos, row.dos);
  }
}

// A component that is no DOS name but an entry's host name names that entry.
struct LongNameTree {
  TempFolder C;
  LongNameTree() {
    // Documents cut to eight letters is DOCUMENT, which is also the full name of the second
    // folder, so the two must not be mixed up.
    C.Dir("Documents");
    C.File("Documents/a.txt");
    C.Dir("document");
    C.File("a+b.txt");
    C.File("Report.final.txt");
    C.File("notes.v2");
    // These two differ in letter case alone. Typed in capitals both match, and the one first in
    // byte order is taken: M (0x4D) comes before m (0x6D).
    C.File("MixedCase.HTML");
    C.File("mixedcase.html");
    // The cut of VeryLongName.text would be VERYLONG.TEX, the very name of this file; it shows
    // whether a long name is cut before it is compared.
    C.File("verylong.tex");
    C.File("VeryLongName.text");
    C.Dir("\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B");  // Документы
    // The euro sign has no place in code page 866, so a typed ? must not match it.
    C.File("x\xE2\x82\xAClong.txt");                                                  // x€long.txt
    // Byte E9 followed by a minus is no UTF-8, so the name's bytes are taken as code page 866 as
    // they stand.
    C.File("caf\xE9-long.txt");                                                       // not UTF-8
    C.File("caf\xE9.txt");                                                            // not UTF-8, of 8.3 form
    Map("C=" + C.Path);
  }
};

TEST(LongNames, TypedComponentsReachTheirHostNames) {
  LongNameTree t;
  struct Row {
    const char* name;
    std::string dos;
    int16_t status;
    std::string host;
  } rows[] = {
      {"folder by its host name", "C:\\DOCUMENTS\\A.TXT", 0, "Documents/a.txt"},
      {"letter case does not count", "c:\\documents\\a.txt", 0, "Documents/a.txt"},
      {"a DOS name wins over the cut long name", "C:\\DOCUMENT", 0, "document"},
      {"an alias's host name", "C:\\A+B.TXT", 0, "a+b.txt"},
      {"a second dot through the host name", "C:\\REPORT.FINAL.TXT", 0, "Report.final.txt"},
      {"a second dot is never cut", "C:\\NOTES.V2.TXT", 2, ""},
      {"first in host byte order", "C:\\MIXEDCASE.HTML", 0, "MixedCase.HTML"},
      {"the host name before the cut", "C:\\VERYLONGNAME.TEXT", 0, "VeryLongName.text"},
      {"never the cut when no host name equals", "C:\\VERYLONGNAME.TEXTS", 2, ""},
      {"Cyrillic, upper-cased in code page 866", "C:\\\x84\x8E\x8A\x93\x8C\x85\x8D\x92\x9B", 0,
       "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B"},
      {"a character code page 866 lacks matches nothing", "C:\\X?LONG.TXT", 2, ""},
      {"a name that is no UTF-8 as code page 866 bytes", "C:\\CAF\xE9-LONG.TXT", 0, "caf\xE9-long.txt"},
      {"the same when it is 8.3 long", "C:\\caf\xE9.TXT", 0, "caf\xE9.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int16_t status;
    std::string host = Resolved(row.dos, status);
    EXPECT_EQ(status, row.status);
    if (row.status == 0) {
      EXPECT_EQ(host, t.C.Host(row.host));
    }
  }
}

TEST(LongNames, SearchChangeAndCreateGoThroughThem) {
  LongNameTree t;
  FindRecord r;
  ASSERT_EQ(FindFirstEntry("C:\\DOCUMENTS\\*.TXT", AttrArchive, r), 0);
  EXPECT_EQ(r.Name.Str(), "A.TXT");
  // A long and a cut component are remembered apart while a search runs.
  std::string host;
  // Asked in this order the cut name comes first; if the two shared one remembered entry, the
  // second call would get the folder document.
  EXPECT_EQ(ResolveDosPath("C:\\DOCUMENT", host), 0);
  EXPECT_EQ(host, t.C.Host("document"));
  EXPECT_EQ(ResolveDosPath("C:\\DOCUMENTS\\A.TXT", host), 0);
  EXPECT_EQ(host, t.C.Host("Documents/a.txt"));
  EndSearch(r);

  // The current directory holds the DOS names, never the typed long one.
  DosChDir("C:\\DOCUMENTS");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(GetCurDir().Str(), "C:\\" + LoneDosName("Documents").Str());
  // A bare name lands in Documents although the current directory text holds only its DOS name.
  EXPECT_EQ(ResolveForCreate("NEW.TXT", host), 0);
  EXPECT_EQ(host, t.C.Host("Documents/new.txt"));
  // The file exists, so its own spelling comes back; the new MY.LIST.TXT has two dots, isn't of
  // 8.3 form and keeps its typed capitals.
  EXPECT_EQ(ResolveForCreate("C:\\REPORT.FINAL.TXT", host), 0);
  EXPECT_EQ(host, t.C.Host("Report.final.txt"));
  EXPECT_EQ(ResolveForCreate("C:\\MY.LIST.TXT", host), 0);
  EXPECT_EQ(host, t.C.Host("MY.LIST.TXT"));
}

// What needs a kernel: a FIFO and a device are streams the check never
// opens (a FIFO opened for writing would wait for its reader), and the
// identity of a file is the same through a link of either kind.
TEST(Resolve, StreamsAndIdentitiesOnTheRealDisk) {
  TempFolder t;
  t.File("list.txt");
  ASSERT_EQ(mkfifo(t.Host("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("list.txt", t.Host("soft").c_str()), 0);
  ASSERT_EQ(link(t.Host("list.txt").c_str(), t.Host("hard").c_str()), 0);
  t.Dir("sub");
  Map("C=" + t.Path + ";D=/dev");
  // Starts at another value so that the None below shows that the check sets it.
  NameFault fault = NameFault::TooLong;
  EXPECT_EQ(CheckOutputPath("C:\\PIPE", fault), 0);
  EXPECT_EQ(fault, NameFault::None);
  EXPECT_EQ(CheckOutputPath("D:\\NULL", fault), 0);
  EXPECT_EQ(CheckOutputPath("C:\\LIST.TXT", fault), 0);
  EXPECT_EQ(CheckOutputPath("C:\\SUB", fault), 5);
  EXPECT_EQ(CheckOutputPath("C:\\LIST.TXT\\X.TXT", fault), 3);
  // A missing folder is no error for this check, and the line after shows that it creates nothing
  // either.
  EXPECT_EQ(CheckOutputPath("C:\\New Folder\\List-2024.txt", fault), 0);
  EXPECT_FALSE(HostEntryExists(t.Host("New Folder")));

  DosEntryIdentity list, other;
  ASSERT_EQ(IdentifyDosPath("C:\\LIST.TXT", list), 0);
  EXPECT_EQ(list.Kind, DosEntryKind::File);
  for (const char* dos : {"C:\\SOFT", "C:\\HARD"}) {
    ASSERT_EQ(IdentifyDosPath(dos, other), 0) << dos;
    EXPECT_EQ(other.Kind, DosEntryKind::File) << dos;
    // A node number is unique only within its device, so the two are compared together.
    EXPECT_TRUE(other.Device == list.Device && other.Node == list.Node) << dos;
  }
  ASSERT_EQ(IdentifyDosPath("C:\\PIPE", other), 0);
  EXPECT_EQ(other.Kind, DosEntryKind::Other);
  ASSERT_EQ(IdentifyDosPath("D:\\NULL", other), 0);
  EXPECT_EQ(other.Kind, DosEntryKind::Other);
  ASSERT_EQ(IdentifyDosPath("C:\\SUB", other), 0);
  EXPECT_EQ(other.Kind, DosEntryKind::Folder);
  EXPECT_FALSE(other.Device == list.Device && other.Node == list.Node);
}

// --- change and creation --------------------------------------------------

TEST(ChangeDir, Rows) {
  ResolveTree t;
  struct Row {
    const char* path;
    int16_t result;
    const char* curDir;
  } rows[] = {
      {"D:", 0, "D:\\"},
      {"LISTS", 0, "D:\\LISTS"},
      {"..", 0, "D:\\"},
      {"Q:", 15, "D:\\"},
      {"Q:\\X", 15, "D:\\"},
      {"c:\\sub", 0, "C:\\SUB"},
      {"", 0, "C:\\SUB"},
      {"C:\\NOPE", 3, "C:\\SUB"},
      {"C:\\SUB\\FILE.TXT", 3, "C:\\SUB"},
      {"\\LINK", 0, "C:\\LINK"},
      {"D:LISTS", 0, "D:\\LISTS"},
      {"C:", 0, "C:\\LINK"},
      {"..\\..", 0, "C:\\"},
  };
  // The rows form one walk, each starting where the last ended, so their order matters. Every
  // drive keeps its own current directory: after D:LISTS, a bare C: returns to C:\LINK, and ..\..
  // from there stops at the root. A failed change leaves the directory as it was, and a link keeps
  // its own name in the text.
  for (const Row& row : rows) {
    // Clears a status still pending from before, so that the one read after the change is its own.
    IoResult();
    DosChDir(row.path);
    EXPECT_EQ(IoResult(), row.result) << row.path;
    EXPECT_EQ(GetCurDir().Str(), row.curDir) << row.path;
  }
}

TEST(ChangeDir, CurrentDirectoryIsCutTo67) {
  TempFolder t;
  std::string rel, dos = "C:";
  for (int i = 0; i < 10; i++) {
    rel += (i ? "/" : "") + std::string("folder") + char('0' + i);
    t.Dir(rel);
    dos += "\\FOLDER" + std::string(1, char('0' + i));
  }
  Map("C=" + t.Path);
  DosChDir(dos);
  EXPECT_EQ(IoResult(), 0);
  // Ten parts of 8 characters after C: make 82. The change itself succeeds; only the text is cut,
  // to eight parts and a backslash: 2 + 64 + 1 = 67.
  EXPECT_EQ(GetCurDir().Str(), dos.substr(0, 67));
}

TEST(MakeDir, Rows) {
  ResolveTree t;
  // The mask is set so that the expected mode is known on any host: 0777 without 022 is 0755.
  mode_t mask = umask(022);
  struct Row {
    const char* path;
    int16_t result;
    const char* created;  // host name under C's folder
  } rows[] = {
      {"C:\\NEWDIR", 0, "newdir"},
      {"C:\\NEWDIR", 5, nullptr},
      {"C:\\newdir\\Inner", 0, "newdir/inner"},
      {"C:\\VERYLONGDIRNAME.EXTENSION", 0, "VERYLONGDIRNAME.EXTENSION"},
      {"C:\\Lists-2024", 0, "Lists-2024"},
      {"C:\\SUB\\FILE.TXT", 5, nullptr},
      {"C:\\NOPE\\X", 3, nullptr},
      {"Q:\\X", 15, nullptr},
      {"C:\\", 5, nullptr},
      {"C:\\A*B", 123, nullptr},
      {"C:\\A.B.C", 0, "A.B.C"},
      {"C:\\V1.2.3", 0, "V1.2.3"},
      {"C:\\LONG DIRECTORY NAME", 5, nullptr},  // exists under its host name
      {"C:\\TRAIL.", 0, "trail"},
      {"RELDIR", 0, "Sub/reldir"},
  };
  // Order matters again: the second NEWDIR gets 5 because the first one made it, and Inner needs
  // it as its parent. RELDIR lands under Sub, the current directory since the tree was built.
  for (const Row& row : rows) {
    IoResult();
    DosMkDir(row.path);
    EXPECT_EQ(IoResult(), row.result) << row.path;
    if (!row.created) continue;
    struct stat st;
    ASSERT_EQ(stat(t.C.Host(row.created).c_str(), &st), 0) << row.path;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << row.path;
    EXPECT_EQ(st.st_mode & 0777, 0755u) << row.path;
  }
  umask(mask);
  // A created folder is found at once: its parent's names were forgotten.
  std::string host;
  EXPECT_EQ(ResolveDosPath("C:\\NEWDIR\\INNER", host), 0);
  EXPECT_EQ(host, t.C.Host("newdir/inner"));
}

}  // namespace
