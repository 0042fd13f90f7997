// DOS paths on trees in memory: what a path resolves to, folder creation
// (DosMkDir) with the host's refusals, and MakePath along a path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lists/paths.h"
#include "platform/dirs.h"
#include "platform/dos_names.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "support/memory_disk.h"

namespace {

const char* const kPapka = "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // Папка

// C: /mem: Sub/file.txt, Sub/readme, Long Directory Name/x.txt, longfile.htm, link -> Sub, Папка/, caf\xE9/ (no UTF-8)
// D: /mem2: lists/
struct PathDisk : MemoryDisk {
  PathDisk() : MemoryDisk("C=/mem;D=/mem2") {
    MemoryHostAddFile(Host, "/mem/Sub/file.txt");
    MemoryHostAddFile(Host, "/mem/Sub/readme");
    MemoryHostAddFile(Host, "/mem/Long Directory Name/x.txt");
    MemoryHostAddFile(Host, "/mem/longfile.htm");
    MemoryHostAddLink(Host, "/mem/link", "Sub");
    MemoryHostAddFolder(Host, std::string("/mem/") + kPapka);
    MemoryHostAddFile(Host, "/mem/caf\xE9/in.txt");
    MemoryHostAddFolder(Host, "/mem2/lists");
  }
};

TEST(MemoryPaths, DosPathsResolveToTheirHostEntries) {
  PathDisk disk;
  DosChDir("C:\\SUB");
  ASSERT_EQ(IoResult(), 0);
  std::string longDir = LoneDosName("Long Directory Name").Str();
  struct Row {
    const char* name;
    std::string dos;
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
    if (row.status == 0) {
      EXPECT_EQ(host, row.host);
    }
  }
}

TEST(MemoryPaths, MakingFolders) {
  struct Row {
    const char* name;
    const char* path;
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
      {"a path past 79 characters", "C:\\SUB\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr,
       123, nullptr},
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
    std::vector<std::string> before = MemoryHostTree(disk.Host, "/");
    IoResult();
    DosMkDir(row.path);
    EXPECT_EQ(IoResult(), row.result);
    std::vector<std::string> after = MemoryHostTree(disk.Host, "/");
    if (!row.made) {
      EXPECT_EQ(after, before) << "nothing made";
      continue;
    }
    MemoryEntry* e = MemoryHostFind(disk.Host, row.made);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Kind, MemoryKind::Folder);
    EXPECT_EQ(after.size(), before.size() + 1);
    // Found at once: its parent's names were read anew.
    disk.Host.MaxOpenHandles = MemoryNoLimit;
    disk.Host.FreeBytes = MemoryNoLimit;
    std::string host;
    EXPECT_EQ(ResolveDosPath(row.path, host), 0);
    EXPECT_EQ(host, row.made);
  }
}

TEST(MemoryPaths, MakePathMakesWhatIsMissingAndSaysWhatFailed) {
  struct Row {
    const char* name;
    std::string path;
    void (*spoil)(MemoryHost&);
    int16_t code;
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
    DosChDir("C:\\SUB");
    ASSERT_EQ(IoResult(), 0);
    if (row.spoil) row.spoil(disk.Host);
    std::vector<std::string> before = MemoryHostTree(disk.Host, "/");
    EXPECT_EQ(MakePath(row.path), row.code);
    EXPECT_EQ(InOutRes, 0) << "MakePath leaves no error pending";
    std::vector<std::string> made;
    for (const std::string& p : MemoryHostTree(disk.Host, "/"))
      if (std::find(before.begin(), before.end(), p) == before.end()) made.push_back(p);
    EXPECT_EQ(made, row.made);
    EXPECT_EQ(CurrentDir(), std::string_view("C:\\SUB\\")) << "the current folder stays";
  }
}

}  // namespace
