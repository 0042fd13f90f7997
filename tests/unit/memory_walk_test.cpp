// The directory walker on trees in memory: the order of its passes, what
// it hands over of links, FIFOs and hidden entries, and the folders it
// cannot read whole, replaced under it, or reach with few handles left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "errors/outcome.h"
#include "platform/dos_names.h"
#include "scan/walker.h"
#include "support/memory_disk.h"

namespace {

// The recorders are plain functions with no context argument, so what they see lands in this one
// global. It must be emptied before each walk: Walk does that itself, while the tests that call
// WalkTree directly clear it by hand.
std::vector<std::string> gCalls;

// Records "dir|name|kind": d directory (no name), s system, h hidden, f file.
void Record(const Str79& dir, const FindRecord& e) {
  // The tests run in the order directory, system, hidden, so an entry with several attributes gets
  // the first letter that fits. A file that is both hidden and system would be recorded as 's'.
  char kind = (e.Attr & AttrDirectory) ? 'd' : (e.Attr & AttrSystem) ? 's' : (e.Attr & AttrHidden) ? 'h' : 'f';
  // A folder's own line drops its name, which the walker gives as "." (RecordAttr below keeps it),
  // so the line reads "C:\SUB\||d".
  gCalls.push_back(dir.Str() + "|" + (kind == 'd' ? std::string() : e.Name.Str()) + "|" + kind);
}

constexpr ListFiles kListFiles = ListFiles::Yes, kNoFiles = ListFiles::No;
// The enum says what is left out, so No is the value that gives folder lines and Yes the one that
// suppresses them.
constexpr OmitDirLines kDirLines = OmitDirLines::No, kOmitDirLines = OmitDirLines::Yes;

// The result is returned as a copy, so a later walk that clears gCalls does not change it.
std::vector<std::string> Walk(const std::string& start, const std::string& mask = "*.*", ListFiles listFiles = kListFiles,
                              OmitDirLines omitDirLines = kDirLines) {
  gCalls.clear();
  WalkTree(start, mask, listFiles, omitDirLines, Record);
  return gCalls;
}

// Names such as ".hidden" reach the callback under a made DOS name. Asking LoneDosName for it
// keeps the expected lists from spelling out how that name is formed.
std::string Alias(const char* host) { return LoneDosName(host).Str(); }

// /mem: a.txt, .hidden, fifo, link -> sub, empty/, .hdir/f.txt, sub/x.exe, sub/y.txt
void SmallTree(MemoryHost& h) {
  MemoryHostAddFile(h, "/mem/a.txt", "a");
  MemoryHostAddFile(h, "/mem/.hidden");
  MemoryHostAddOther(h, "/mem/fifo");
  // The target is relative to the link's own folder, and the link is added before "sub" is there.
  // That folder comes into being below, with the files put in it.
  MemoryHostAddLink(h, "/mem/link", "sub");
  MemoryHostAddFolder(h, "/mem/empty");
  MemoryHostAddFile(h, "/mem/.hdir/f.txt");
  MemoryHostAddFile(h, "/mem/sub/x.exe");
  MemoryHostAddFile(h, "/mem/sub/y.txt");
}

TEST(MemoryWalk, PassesInOrder) {
  const std::string hidFile = Alias(".hidden"), hidDir = "C:\\" + Alias(".hdir") + "\\";
  // The expected lists have fixed places for the aliases: the hidden file between FIFO and LINK,
  // the hidden folder after EMPTY. These asserts stop the test if an alias sorts elsewhere, since
  // the rows would then fail for their own layout and not for the walker's order.
  ASSERT_LT(std::string("FIFO"), hidFile);
  ASSERT_LT(hidFile, std::string("LINK"));
  ASSERT_LT(std::string("EMPTY"), Alias(".hdir"));
  struct Row {
    const char* name;
    std::string start, mask;
    ListFiles listFiles;
    OmitDirLines omitDirLines;
    std::vector<std::string> want;
  } rows[] = {
      {"everything: own entry, files (hidden, FIFO and link too), then each folder",
       "C:",
       "*.*",
       kListFiles,
       kDirLines,
       {"C:\\||d", "C:\\|A.TXT|f", "C:\\|FIFO|s", "C:\\|" + hidFile + "|h", "C:\\|LINK|s", "C:\\EMPTY\\||d",
        hidDir + "||d", hidDir + "|F.TXT|f", "C:\\SUB\\||d", "C:\\SUB\\|X.EXE|f", "C:\\SUB\\|Y.TXT|f"}},
      {"a mask filters files only",
       "C:\\",
       "*.EXE",
       kListFiles,
       kDirLines,
       {"C:\\||d", "C:\\EMPTY\\||d", hidDir + "||d", "C:\\SUB\\||d", "C:\\SUB\\|X.EXE|f"}},
      {"no files: folders only",
       "C:",
       "*.*",
       kNoFiles,
       kDirLines,
       {"C:\\||d", "C:\\EMPTY\\||d", hidDir + "||d", "C:\\SUB\\||d"}},
      {"no folder lines: files only",
       "C:",
       "*.*",
       kListFiles,
       kOmitDirLines,
       {"C:\\|A.TXT|f", "C:\\|FIFO|s", "C:\\|" + hidFile + "|h", "C:\\|LINK|s", hidDir + "|F.TXT|f",
        "C:\\SUB\\|X.EXE|f", "C:\\SUB\\|Y.TXT|f"}},
      {"a folder as start, in lower case",
       "c:\\sub",
       "*.*",
       kListFiles,
       kDirLines,
       {"c:\\sub\\||d", "c:\\sub\\|X.EXE|f", "c:\\sub\\|Y.TXT|f"}},
      {"a link named as start is walked",
       "C:\\LINK\\",
       "*.*",
       kListFiles,
       kDirLines,
       {"C:\\LINK\\||d", "C:\\LINK\\|X.EXE|f", "C:\\LINK\\|Y.TXT|f"}},
      {"a missing start: nothing", "C:\\NOPE", "*.*", kListFiles, kDirLines, {}},
      {"a file as start: nothing", "C:\\A.TXT", "*.*", kListFiles, kDirLines, {}},
  };
  // A file system that gives no kinds with the names walks the same.
  for (bool withoutKinds : {false, true}) {
    MemoryDisk disk;
    SmallTree(disk.Host);
    // Set once the tree is built and before the first walk, so all rows of this round run with the
    // same setting.
    disk.Host.NamesWithoutKinds = withoutKinds;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (withoutKinds ? ", names without kinds" : ""));
      // Rows can share one disk because a walk with Record changes nothing on it. The start comes
      // back as typed, with a backslash added where it lacks one: "c:\sub" is reported as
      // "c:\sub\" while the names below it are in upper case.
      EXPECT_EQ(Walk(row.start, row.mask, row.listFiles, row.omitDirLines), row.want);
    }
  }
}

// Records "dir|name|attributes in hex".
void RecordAttr(const Str79& dir, const FindRecord& e) {
  char hex[8];
  snprintf(hex, sizeof hex, "%02X", unsigned(e.Attr));
  gCalls.push_back(dir.Str() + "|" + e.Name.Str() + "|" + hex);
}

// The hidden and system attributes a Windows host reports: the files carry
// them, and a system folder is walked like any other, not left out unseen.
TEST(MemoryWalk, HostHiddenAndSystemAttributesAreKeptAndSystemFoldersWalked) {
  MemoryDisk disk;
  MemoryHostAddFile(disk.Host, "/mem/plain.txt");
  MemoryHostAddFile(disk.Host, "/mem/hid.txt").Hidden = true;
  MemoryHostAddFile(disk.Host, "/mem/sys.txt").System = true;
  MemoryEntry& both = MemoryHostAddFile(disk.Host, "/mem/both.txt");
  both.Hidden = both.System = true;
  MemoryHostAddFile(disk.Host, "/mem/sysdir/in.txt");
  // The folder was made along with the file in it, so it has to be looked up before its attribute
  // can be set.
  MemoryHostFind(disk.Host, "/mem/sysdir")->System = true;
  MemoryHostAddFile(disk.Host, "/mem/hiddir/in.txt");
  MemoryHostFind(disk.Host, "/mem/hiddir")->Hidden = true;
  gCalls.clear();
  WalkTree("C:\\", "*.*", kListFiles, kDirLines, RecordAttr);
  // Plain files show 20, to which hidden adds 2 and system adds 4, so BOTH.TXT has 20 + 2 + 4 =
  // 26. The "." line of a folder stays 10 even for HIDDIR and SYSDIR, whose entries carry those
  // attributes.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"C:\\|.|10", "C:\\|BOTH.TXT|26", "C:\\|HID.TXT|22",
                                              "C:\\|PLAIN.TXT|20", "C:\\|SYS.TXT|24", "C:\\HIDDIR\\|.|10",
                                              "C:\\HIDDIR\\|IN.TXT|20", "C:\\SYSDIR\\|.|10",
                                              "C:\\SYSDIR\\|IN.TXT|20"}));
}

TEST(MemoryWalk, FoldersNotReadWholeAreListedAsFarAsReadAndNamed) {
  struct Row {
    const char* name;
    void (*spoil)(MemoryEntry& folder);
    std::vector<std::string> want;
  } rows[] = {
      {"a folder that cannot be opened: its own line, nothing of it",
       [](MemoryEntry& f) { f.Denied = true; },
       {"C:\\||d", "C:\\|Z.TXT|f", "C:\\BAD\\||d", "C:\\OK\\||d", "C:\\OK\\|IN.TXT|f"}},
      {"a read failing after two names: those two",
       [](MemoryEntry& f) { f.NamesBeforeFailure = 2; },
       {"C:\\||d", "C:\\|Z.TXT|f", "C:\\BAD\\||d", "C:\\BAD\\|B.TXT|f", "C:\\BAD\\|C.TXT|f", "C:\\OK\\||d",
        "C:\\OK\\|IN.TXT|f"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryDisk disk;
    // In the host's order: c.txt, b.txt, then a.txt and the folder deep/.
    MemoryHostAddFile(disk.Host, "/mem/bad/c.txt");
    // The order of these calls matters. With two names before the failure the host gives c.txt and
    // b.txt, and the walk lists them sorted as B, C; a.txt and deep are never reached. Z.TXT and
    // OK show that the walk goes on past the bad folder.
    MemoryHostAddFile(disk.Host, "/mem/bad/b.txt");
    MemoryHostAddFile(disk.Host, "/mem/bad/a.txt");
    MemoryHostAddFile(disk.Host, "/mem/bad/deep/d.txt");
    MemoryHostAddFile(disk.Host, "/mem/ok/in.txt");
    MemoryHostAddFile(disk.Host, "/mem/z.txt");
    row.spoil(*MemoryHostFind(disk.Host, "/mem/bad"));
    // The outcome is kept for the whole process, so it is cleared here to make the exit code below
    // speak for this walk alone, and again afterwards so that no later test inherits it.
    ResetOutcome();
    EXPECT_EQ(Walk("C:"), row.want);
    EXPECT_EQ(OutcomeExitCode(), OutcomeLeftOut) << "the folder is named and the run says so";
    ResetOutcome();
  }
}

// Replaces SUB when the walk hands over SUB's own line, between its first
// pass and its others.
MemoryHost* gHost = nullptr;
// Null means that RecordAndChange only records.
void (*gChange)(MemoryHost&) = nullptr;

void RecordAndChange(const Str79& dir, const FindRecord& e) {
  Record(dir, e);
  // The attribute check keeps SUB's files, which arrive with the same dir, from setting off the
  // change again, so it runs once per walk. It runs inside the callback, while WalkTree is still
  // at work on that folder.
  if (dir.Str() == "C:\\SUB\\" && (e.Attr & AttrDirectory) && gChange) gChange(*gHost);
}

TEST(MemoryWalk, AFolderChangedDuringItsPassesIsListedFromOneReading) {
  struct Row {
    const char* name;
    void (*change)(MemoryHost&);
    std::vector<std::string> want;
  } rows[] = {
      {"a file and a folder made meanwhile are not seen",
       [](MemoryHost& h) {
         MemoryHostAddFile(h, "/mem/sub/new.txt");
         MemoryHostAddFolder(h, "/mem/sub/newdir");
       },
       {"C:\\SUB\\||d", "C:\\SUB\\|X.EXE|f", "C:\\SUB\\|Y.TXT|f"}},
      {"replaced by a new folder: none of its files",
       [](MemoryHost& h) {
         // The old x.exe and y.txt go with the old folder, and new.txt belongs to another one
         // under the same name. Only SUB's own line, handed over before the change, is left to
         // expect.
         MemoryHostReplaceFolder(h, "/mem/sub");
         MemoryHostAddFile(h, "/mem/sub/new.txt");
       },
       {"C:\\SUB\\||d"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryDisk disk;
    MemoryHostAddFile(disk.Host, "/mem/sub/x.exe");
    MemoryHostAddFile(disk.Host, "/mem/sub/y.txt");
    // Both globals must be set before the walk, as the recorder follows gHost whenever gChange is
    // set.
    gHost = &disk.Host;
    gChange = row.change;
    gCalls.clear();
    WalkTree("C:\\SUB", "*.*", kListFiles, kDirLines, RecordAndChange);
    gChange = nullptr;
    EXPECT_EQ(gCalls, row.want);
  }
}

TEST(MemoryWalk, ADeepTreeIsWalkedWholeWithFewHandles) {
  MemoryDisk disk;
  std::string host = "/mem", dos = "C:\\";
  std::vector<std::string> want = {"C:\\||d"};
  // Each level holds one file and the next folder, so the expected list simply grows downwards.
  // The deepest name, down to D11, is 3 + 10 * 3 + 2 * 4 = 41 characters, which fits the Str79 the
  // callback receives.
  for (int i = 0; i < 12; i++) {
    host += "/d" + std::to_string(i);
    dos += "D" + std::to_string(i) + "\\";
    MemoryHostAddFile(disk.Host, host + "/f.txt");
    want.push_back(dos + "||d");
    want.push_back(dos + "|F.TXT|f");
  }
  // The path down to D11 has 13 folders counting the root, so a walk that kept one handle open per
  // level would run out at 6.
  disk.Host.MaxOpenHandles = 6;
  ResetOutcome();
  EXPECT_EQ(Walk("C:"), want);
  // The list alone would not show a folder reported as left out, so the exit code is checked as
  // well.
  EXPECT_EQ(OutcomeExitCode(), OutcomeDone);
}

}  // namespace
