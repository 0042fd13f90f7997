// DOS paths on trees in memory: what a path resolves to, folder creation
// (DosMkDir) with the host's refusals, MakePath along a path, the check
// before a run, the identity of an entry and the short form of a path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lists/paths.h"
#include "platform/io/dirs.h"
#include "platform/runtime/dos_codes.h"
#include "platform/names/dos_names.h"
#include "platform/paths/dos_path.h"
#include "platform/io/files.h"
#include "support/memory_disk.h"

namespace {

// Spelled as UTF-8 bytes, two for each of the five letters. The tests reach the same folder by its
// code page 866 bytes, one for each letter, so a lookup has to convert between the two.
const char* const kPapka = "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // Папка

// C: /mem: Sub/file.txt, Sub/readme, Long Directory Name/x.txt, longfile.htm, link -> Sub, Папка/,
// caf\xE9/ (no UTF-8)
// D: /mem2: lists/
struct PathDisk : MemoryDisk {
  // The base maps C: to /mem and D: to /mem2 before this body runs, so Host can already take
  // entries. Tests that change the disk build a new PathDisk for each row, so no row sees what
  // another made or spoiled.
  PathDisk() : MemoryDisk("C=/mem;D=/mem2") {
    MemoryHostAddFile(Host, "/mem/Sub/file.txt");
    MemoryHostAddFile(Host, "/mem/Sub/readme");
    MemoryHostAddFile(Host, "/mem/Long Directory Name/x.txt");
    // This is what LongFileName.html becomes when cut to 8.3: eight letters of the name, three of
    // the extension, LONGFILE.HTM. Rows with such long names show that the cut is never taken for
    // the name typed.
    MemoryHostAddFile(Host, "/mem/longfile.htm");
    // The target is relative to the link's own folder, so /mem/link leads to /mem/Sub.
    MemoryHostAddLink(Host, "/mem/link", "Sub");
    MemoryHostAddFolder(Host, std::string("/mem/") + kPapka);
    // The byte E9 would open a three-byte UTF-8 sequence, but a slash follows it, so the name is
    // not valid UTF-8 and can only be matched byte for byte.
    MemoryHostAddFile(Host, "/mem/caf\xE9/in.txt");
    MemoryHostAddFolder(Host, "/mem2/lists");
  }
};

// Resolving ignores case but gives back the host's own spelling. A link stays in the result as it
// was named: C:\LINK\FILE.TXT gives /mem/link/file.txt, not the path under Sub.
TEST(MemoryPaths, DosPathsResolveToTheirHostEntries) {
  PathDisk disk;
  // The rows without a root start from here. For ..\..\..\SUB\FILE.TXT the first step up reaches
  // the root, the other two stay there, and then SUB is entered.
  DosChDir("C:\\SUB");
  ASSERT_EQ(IoResult(), 0);
  // The alias is computed, not written out, so the row holds whatever form LoneDosName gives it.
  std::string longDir = LoneDosName("Long Directory Name").Str();
  struct Row {
    const char* name;
    std::string dos;
    // 0 is found, 2 means the last name is missing, 3 that a folder on the way is missing or is a
    // file, 15 that the drive is not mapped.
    int16_t status;
    std::string host;
  } rows[] = {
      {"a full path", "C:\\SUB\\FILE.TXT", 0, "/mem/Sub/file.txt"},
      {"in lower case", "c:\\sub\\file.txt", 0, "/mem/Sub/file.txt"},
      {"from the current folder", "FILE.TXT", 0, "/mem/Sub/file.txt"},
      {"the drive's current folder", "C:FILE.TXT", 0, "/mem/Sub/file.txt"},
      {"up past the root stays at the root", "..\\..\\..\\SUB\\FILE.TXT", 0, "/mem/Sub/file.txt"},
      {"through an alias", "C:\\" + longDir + "\\X.TXT", 0, "/mem/Long Directory Name/x.txt"},
      {"through the long name", "C:\\Long Directory Name\\X.TXT", 0, "/mem/Long Directory Name/x.txt"},
      {"a long name is never cut to the 8.3 name that is there", "C:\\LONGFILENAME.HTML", 2, ""},
      {"a trailing dot ends a name without extension", "C:\\SUB\\README.", 0, "/mem/Sub/readme"},
      {"through a link", "C:\\LINK\\FILE.TXT", 0, "/mem/link/file.txt"},
      {"a Cyrillic name in code page 866", "C:\\\x8F\xA0\xAF\xAA\xA0", 0, std::string("/mem/") + kPapka},
      {"a name of no UTF-8 by its bytes", "C:\\caf\xE9\\IN.TXT", 0, "/mem/caf\xE9/in.txt"},
      {"the root", "C:\\", 0, "/mem"},
      {"another drive", "D:\\LISTS", 0, "/mem2/lists"},
      {"a missing file", "C:\\SUB\\NOPE.TXT", 2, ""},
      {"a missing folder", "C:\\NOPE\\FILE.TXT", 3, ""},
      {"a file as a folder", "C:\\SUB\\FILE.TXT\\X", 3, ""},
      {"a drive not mapped", "Q:\\X", 15, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string host;
    EXPECT_EQ(ResolveDosPath(row.dos, host), row.status);
    // The host path is only compared on success; for a failed lookup the test asks nothing of it.
    if (row.status == 0) {
      EXPECT_EQ(host, row.host);
    }
  }
}

// An 8.3 name is made in lower case, while a longer one keeps its typed spelling. NewDir. with its
// trailing dot counts as 8.3 and becomes newdir; my.list.d has two dots, so it is made whole.
TEST(MemoryPaths, MakingFolders) {
  struct Row {
    const char* name;
    std::string path;
    // Changes the disk before the call to bring about a refusal; null leaves it as built. The
    // lambdas capture nothing, which is what lets them convert to this plain pointer.
    void (*spoil)(MemoryHost&);
    int16_t result;
    const char* made;  // the host path made, or nullptr
  } rows[] = {
      {"a new folder in lower case", "C:\\NEWDIR", nullptr, 0, "/mem/newdir"},
      {"a long name made whole, as typed", "C:\\VeryLongDirName.Extension", nullptr, 0,
       "/mem/VeryLongDirName.Extension"},
      {"a long name whose 8.3 cut is there", "C:\\LongFileName.html", nullptr, 0, "/mem/LongFileName.html"},
      {"a trailing dot: the 8.3 name without it", "C:\\NewDir.", nullptr, 0, "/mem/newdir"},
      // ОТЧЕТЫ -> отчеты
      {"a Cyrillic name in lower-case UTF-8", "C:\\\x8E\x92\x97\x85\x92\x9B", nullptr, 0,
       "/mem/\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82\xD1\x8B"},
      {"a Cyrillic name there under its host name", "C:\\\x8F\x80\x8F\x8A\x80", nullptr, 5, nullptr},
      {"one that exists", "C:\\SUB", nullptr, 5, nullptr},
      {"one that exists under its long name", "C:\\LONG DIRECTORY NAME", nullptr, 5, nullptr},
      {"where a file is", "C:\\SUB\\FILE.TXT", nullptr, 5, nullptr},
      {"in a missing folder", "C:\\NOPE\\X", nullptr, 3, nullptr},
      {"a root", "C:\\", nullptr, 5, nullptr},
      {"a drive not mapped", "Q:\\X", nullptr, 15, nullptr},
      {"a wildcard", "C:\\A*B", nullptr, 123, nullptr},
      {"a question mark", "C:\\A?", nullptr, 123, nullptr},
      {"two dots", "C:\\my.list.d", nullptr, 0, "/mem/my.list.d"},
      {"a path past 79 characters", "C:\\SUB\\" + std::string(73, 'a'), nullptr, 123, nullptr},
      {"in a read-only folder", "C:\\SUB\\NEW",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/Sub")->OwnerMayWrite = false; }, 5, nullptr},
      {"in a folder that cannot be opened", "C:\\SUB\\NEW",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/Sub")->Denied = true; }, 5, nullptr},
      {"on a full disk", "C:\\NEWDIR", [](MemoryHost& h) { h.FreeBytes = 0; }, 101, nullptr},
      {"with no handle left", "C:\\NEWDIR", [](MemoryHost& h) { h.MaxOpenHandles = 0; }, 4, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PathDisk disk;
    if (row.spoil) row.spoil(disk.Host);
    // Taken after spoil, so the comparison below shows only what DosMkDir did.
    std::vector<std::string> before = MemoryHostTree(disk.Host, "/");
    // Discards any status still pending, so that the one read after DosMkDir belongs to that call
    // alone.
    IoResult();
    DosMkDir(row.path);
    EXPECT_EQ(IoResult(), row.result);
    std::vector<std::string> after = MemoryHostTree(disk.Host, "/");
    // A refusal must leave the whole tree as it was, not just lack the folder asked for.
    if (!row.made) {
      EXPECT_EQ(after, before) << "nothing made";
      continue;
    }
    // Looked up by the exact host path, which checks the spelling chosen as well: C:\NEWDIR has to
    // be there as /mem/newdir.
    MemoryEntry* e = MemoryHostFind(disk.Host, row.made);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Kind, MemoryKind::Folder);
    // Exactly one entry more: DosMkDir makes the last folder only. With a parent missing, as in
    // C:\NOPE\X, it answers 3 instead of making both.
    EXPECT_EQ(after.size(), before.size() + 1);
    // Found at once: its parent's names were read anew.
    disk.Host.MaxOpenHandles = MemoryNoLimit;
    disk.Host.FreeBytes = MemoryNoLimit;
    std::string host;
    // The path as typed must lead back to the new folder, even where the host name differs from
    // it: C:\NewDir. has to find /mem/newdir.
    EXPECT_EQ(ResolveDosPath(row.path, host), 0);
    EXPECT_EQ(host, row.made);
  }
}

// Unlike DosMkDir, MakePath makes each missing folder along the path and accepts folders that are
// already there. The wildcard row shows that the whole path is checked first: for C:\A\B* not even
// A is made.
TEST(MemoryPaths, MakePathMakesWhatIsMissingAndSaysWhatFailed) {
  struct Row {
    const char* name;
    std::string path;
    void (*spoil)(MemoryHost&);
    int16_t code;
    // Host paths in the order MemoryHostTree lists them, a parent before its children; empty where
    // nothing may be made. The folder made through LINK is listed under Sub, where it really lies.
    std::vector<std::string> made;
  } rows[] = {
      {"three levels", "C:\\A\\B\\C\\", nullptr, 0, {"/mem/a", "/mem/a/b", "/mem/a/b/c"}},
      {"below a folder that is there", "C:\\SUB\\NEW", nullptr, 0, {"/mem/Sub/new"}},
      {"through a link", "C:\\LINK\\NEW", nullptr, 0, {"/mem/Sub/new"}},
      {"relative to the current folder", "REL\\X", nullptr, 0, {"/mem/Sub/rel", "/mem/Sub/rel/x"}},
      {"on another drive", "D:\\LISTS\\DAY", nullptr, 0, {"/mem2/lists/day"}},
      {"a long name whole, an 8.3 one in lower case", "C:\\Lists-2024\\May", nullptr, 0,
       {"/mem/Lists-2024", "/mem/Lists-2024/may"}},
      {"a folder path past 67 characters, never cut", "C:\\" + std::string(70, 'a'), nullptr, 0,
       {"/mem/" + std::string(70, 'a')}},
      {"a file in the way: nothing", "C:\\SUB\\FILE.TXT\\X", nullptr, 3, {}},
      {"a full disk: nothing", "C:\\A\\B", [](MemoryHost& h) { h.FreeBytes = 0; }, 101, {}},
      {"a read-only folder: nothing below it, for want of permission",
       "C:\\SUB\\X\\Y",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/Sub")->OwnerMayWrite = false; },
       5,
       {}},
      {"a wildcard: nothing, not even the folders before it", "C:\\A\\B*", nullptr, 123, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PathDisk disk;
    // Done before spoil, while Sub can still be entered. REL\X starts from here and so ends up
    // under /mem/Sub.
    DosChDir("C:\\SUB");
    ASSERT_EQ(IoResult(), 0);
    if (row.spoil) row.spoil(disk.Host);
    std::vector<std::string> before = MemoryHostTree(disk.Host, "/");
    EXPECT_EQ(MakePath(row.path), row.code);
    // The code comes back as the return value alone. InOutRes is read directly, so a status left
    // behind would show here.
    EXPECT_EQ(InOutRes, 0) << "MakePath leaves no error pending";
    std::vector<std::string> made;
    // Collects the paths that were not there before the call, keeping the tree's order, since the
    // comparison with row.made depends on it.
    for (const std::string& p : MemoryHostTree(disk.Host, "/"))
      if (std::find(before.begin(), before.end(), p) == before.end()) made.push_back(p);
    EXPECT_EQ(made, row.made);
    // Holds for failed calls too: MakePath may not leave the caller in a folder it passed through.
    EXPECT_EQ(CurrentDir(), std::string_view("C:\\SUB\\")) << "the current folder stays";
  }
}

}  // namespace

// What the check before a run says of each file the run would write, and
// that it makes and changes nothing, whatever it answers.
TEST(MemoryPaths, CheckOutputPathTellsWhatTheSaveWouldMeet) {
  const std::string tooLong = "C:\\SUB\\" + std::string(73, 'a');  // 80 characters
  struct Row {
    const char* name;
    std::string dos;
    void (*spoil)(MemoryHost&);
    // DosNameRefused means the name itself is not acceptable, and fault then says why. With any
    // other code, 0 included, fault must be None, as the trouble lies with the disk or the drive.
    int16_t code;
    NameFault fault;
  } rows[] = {
      {"an existing file", "C:\\SUB\\FILE.TXT", nullptr, 0, NameFault::None},
      {"an existing file by its long name", "C:\\Long Directory Name\\x.txt", nullptr, 0, NameFault::None},
      {"a new 8.3 name", "C:\\SUB\\NEW.TXT", nullptr, 0, NameFault::None},
      {"a new long name beside its 8.3 cut", "C:\\LongFile-2024.htm", nullptr, 0, NameFault::None},
      {"missing folders that can be made", "C:\\Lists\\2024\\May.txt", nullptr, 0, NameFault::None},
      {"relative to the current folder", "NEW\\L.TXT", nullptr, 0, NameFault::None},
      {"exactly 79 characters", "C:\\SUB\\" + std::string(72, 'a'), nullptr, 0, NameFault::None},
      {"a FIFO, never opened (it refuses writers here)", "C:\\SUB\\PIPE",
       [](MemoryHost& h) { MemoryHostAddOther(h, "/mem/Sub/pipe").OwnerMayWrite = false; }, 0, NameFault::None},
      {"a folder where the file goes", "C:\\SUB", nullptr, 5, NameFault::None},
      {"a root", "C:\\", nullptr, 5, NameFault::None},
      {"a file that cannot be opened for appending", "C:\\SUB\\FILE.TXT",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/Sub/file.txt")->OwnerMayWrite = false; }, 5, NameFault::None},
      {"a new file in a read-only folder", "C:\\SUB\\NEW.TXT",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/Sub")->OwnerMayWrite = false; }, 5, NameFault::None},
      {"missing folders below a read-only folder", "C:\\SUB\\A\\B\\L.TXT",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/Sub")->OwnerMayWrite = false; }, 5, NameFault::None},
      {"a file on the way", "C:\\SUB\\FILE.TXT\\L.TXT", nullptr, 3, NameFault::None},
      {"in a folder that cannot be entered", "C:\\SUB\\L.TXT",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/Sub")->Denied = true; }, 5, NameFault::None},
      {"no handle left", "C:\\SUB\\L.TXT", [](MemoryHost& h) { h.MaxOpenHandles = 0; }, 4, NameFault::None},
      {"a drive not mapped", "Q:\\L.TXT", nullptr, 15, NameFault::None},
      {"a wildcard", "C:\\SUB\\*.TXT", nullptr, DosNameRefused, NameFault::Wildcard},
      {"a question mark in a folder", "C:\\A?\\L.TXT", nullptr, DosNameRefused, NameFault::Wildcard},
      {"a wildcard where files match it", "C:\\SUB\\*.*", nullptr, DosNameRefused, NameFault::Wildcard},
      {"80 characters", tooLong, nullptr, DosNameRefused, NameFault::TooLong},
      {"a device name",
       "C:\\SUB\\NUL.TXT",
       nullptr,
#ifdef _WIN32
       DosNameRefused,
       NameFault::HostRefuses
#else
       0,
       NameFault::None
#endif
      },
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PathDisk disk;
    // Must come before spoil, because some rows deny entry to Sub or take away all handles.
    // NEW\L.TXT is resolved from here.
    DosChDir("C:\\SUB");
    ASSERT_EQ(IoResult(), 0);
    if (row.spoil) row.spoil(disk.Host);
    std::vector<std::string> before = MemoryHostTree(disk.Host, "/");
    int64_t stamp = MemoryHostFind(disk.Host, "/mem/Sub/file.txt")->ModifiedSec;
    // Moves the host's clock on, so a write during the check would stamp the file with a different
    // time. Without this step a write in the same second would go unnoticed.
    disk.Host.NowSec += 100;
    // Starts as a real fault, so the rows that expect None prove that CheckOutputPath sets it even
    // when the name is fine.
    NameFault fault = NameFault::TooLong;
    EXPECT_EQ(CheckOutputPath(row.dos, fault), row.code);
    EXPECT_EQ(fault, row.fault);
    // Also guards the rows that answer 0 for missing folders: C:\Lists\2024\May.txt is reported as
    // possible, yet neither folder may be made.
    EXPECT_EQ(MemoryHostTree(disk.Host, "/"), before) << "nothing made";
    EXPECT_EQ(MemoryHostFind(disk.Host, "/mem/Sub/file.txt")->ModifiedSec, stamp) << "nothing changed";
  }
}

// The host's identity of an entry, whichever way it is named.
TEST(MemoryPaths, IdentifyDosPathTellsTheSameFileUnderEveryName) {
  PathDisk disk;
  MemoryHostAddOther(disk.Host, "/mem/pipe");
  DosChDir("C:\\");
  ASSERT_EQ(IoResult(), 0);
  DosEntryIdentity file;
  // Every row is compared with this identity, so the test stops here if it cannot be had.
  ASSERT_EQ(IdentifyDosPath("C:\\SUB\\FILE.TXT", file), 0);
  EXPECT_EQ(file.Kind, DosEntryKind::File);
  // Read from the host directly, so the number is checked against the entry itself and not just
  // against another answer of IdentifyDosPath.
  uint64_t node = MemoryHostFind(disk.Host, "/mem/Sub/file.txt")->Node;
  EXPECT_EQ(file.Node, node);
  struct Row {
    const char* name;
    std::string dos;
    int16_t code;
    DosEntryKind kind;
    // True where the path is only another way to name C:\SUB\FILE.TXT. Failed lookups expect
    // false, so a missing entry is never mistaken for that file.
    bool sameAsFile;
  } rows[] = {
      {"in lower case", "c:\\sub\\file.txt", 0, DosEntryKind::File, true},
      {"through a link", "C:\\LINK\\FILE.TXT", 0, DosEntryKind::File, true},
      {"relative, with dots", "SUB\\..\\SUB\\.\\FILE.TXT", 0, DosEntryKind::File, true},
      {"another file", "C:\\LONGFILE.HTM", 0, DosEntryKind::File, false},
      {"a folder", "C:\\Long Directory Name", 0, DosEntryKind::Folder, false},
      {"a FIFO", "C:\\PIPE", 0, DosEntryKind::Other, false},
      {"a missing file", "C:\\SUB\\NONE.TXT", 2, DosEntryKind::Missing, false},
      {"a missing folder", "C:\\NONE\\FILE.TXT", 3, DosEntryKind::Missing, false},
      {"a drive not mapped", "Q:\\FILE.TXT", 15, DosEntryKind::Missing, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DosEntryIdentity id;
    // Preset to a kind that no failing row expects, so those rows prove that Missing is really
    // written on failure.
    id.Kind = DosEntryKind::Other;
    EXPECT_EQ(IdentifyDosPath(row.dos, id), row.code);
    EXPECT_EQ(id.Kind, row.kind);
    // Both numbers must agree, since a node number identifies an entry only within its device.
    EXPECT_EQ(id.Device == file.Device && id.Node == file.Node, row.sameAsFile);
  }
}

// A component that holds a space shows as the DOS name of what it names.
TEST(MemoryPaths, ShortFormOfPathPutsDosNamesForSpaces) {
  PathDisk disk;
  MemoryHostAddFile(disk.Host, "/mem/Long Directory Name/My Notes.txt");
  // The root is the current folder, so Long Directory Name is found from both relative forms, with
  // C: and without.
  DosChDir("C:\\");
  ASSERT_EQ(IoResult(), 0);
  std::string dir = LoneDosName("Long Directory Name").Str();
  std::string notes = LoneDosName("My Notes.txt").Str();
  struct Row {
    const char* name;
    std::string dos;
    int16_t code;
    // On failure this is the path exactly as given. For a missing file, even the folder that was
    // found keeps its long name, so no half-shortened path comes back.
    std::string out;
  } rows[] = {
      {"no space: as given, nothing looked up", "c:\\nope\\a.txt", 0, "c:\\nope\\a.txt"},
      {"a folder", "C:\\Long Directory Name\\X.TXT", 0, "C:\\" + dir + "\\X.TXT"},
      {"the others as given", "c:\\long directory name\\x.txt", 0, "c:\\" + dir + "\\x.txt"},
      {"folder and file", "C:\\Long Directory Name\\My Notes.txt", 0, "C:\\" + dir + "\\" + notes},
      {"relative, with a drive", "C:Long Directory Name\\", 0, "C:" + dir + "\\"},
      {"relative", "Long Directory Name", 0, dir},
      {"a missing file", "C:\\Long Directory Name\\No Notes.txt", 2, "C:\\Long Directory Name\\No Notes.txt"},
      {"a missing folder", "C:\\No Folder\\x.txt", 3, "C:\\No Folder\\x.txt"},
      {"a drive not mapped", "Q:\\A B", 15, "Q:\\A B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Filled beforehand, so the rows with an error show that out is overwritten with the given
    // path and not left alone.
    std::string out = "junk";
    EXPECT_EQ(ShortFormOfPath(row.dos, out), row.code);
    EXPECT_EQ(out, row.out);
  }
}
