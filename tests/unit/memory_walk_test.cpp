// The directory walker on trees in memory: the order of its passes, what
// it hands over of links, FIFOs and hidden entries, and the folders it
// cannot read whole, replaced, renamed or moved under it, or reach with few
// handles left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "errors/outcome.h"
#include "platform/runtime/console.h"
#include "platform/names/dos_names.h"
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

// Replaces C:\TOP\SUB by a new folder once the file after it is listed.
void RecordAndReplaceSub(const Str79& dir, const FindRecord& e) {
  Record(dir, e);
  if (dir.Str() == "C:\\TOP\\" && e.Name.Str() == "Z.TXT") {
    MemoryHostReplaceFolder(*gHost, "/mem/top/sub");
    MemoryHostAddFile(*gHost, "/mem/top/sub/new.txt");
  }
}

// The walk goes into the very folder its parent's search looked at: a host
// that tells no kinds has the file search look at SUB on its way to Z.TXT,
// so the folder put in its place after that is not listed under its name;
// one that tells kinds has only the folder search look, after the change.
TEST(MemoryWalk, ASubfolderReplacedAfterItWasLookedAtIsNotListedUnderItsName) {
  struct Row {
    const char* Name;
    bool WithoutKinds;
    std::vector<std::string> Want;
  } rows[] = {
      {"a host that gives no kinds", true, {"C:\\TOP\\||d", "C:\\TOP\\|Z.TXT|f", "C:\\TOP\\SUB\\||d"}},
      {"kinds from the read", false,
       {"C:\\TOP\\||d", "C:\\TOP\\|Z.TXT|f", "C:\\TOP\\SUB\\||d", "C:\\TOP\\SUB\\|NEW.TXT|f"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    MemoryDisk disk;
    MemoryHostAddFile(disk.Host, "/mem/top/z.txt");
    MemoryHostAddFile(disk.Host, "/mem/top/sub/x.exe");
    disk.Host.NamesWithoutKinds = row.WithoutKinds;
    gHost = &disk.Host;
    gCalls.clear();
    WalkTree("C:\\TOP", "*.*", kListFiles, kDirLines, RecordAndReplaceSub);
    EXPECT_EQ(gCalls, row.Want);
  }
}

#ifdef _WIN32
// The Windows host reads the environment once, and its console is not the
// standard error a test captures: every walk here runs at one thread, and
// what the walk says is not looked at.
const bool kPerWalkThreads = (_putenv_s("DISKLIST_THREADS", "1"), false);
constexpr bool kConsoleCaptured = false;
#else
constexpr bool kPerWalkThreads = true;
constexpr bool kConsoleCaptured = true;
#endif

// DISKLIST_THREADS for the life of the object (where the host reads it anew).
struct Threads {
  explicit Threads(int n) { Set(std::to_string(n)); }
  ~Threads() { Set(""); }
  static void Set(const std::string& value) {
#ifndef _WIN32
    if (value.empty())
      unsetenv("DISKLIST_THREADS");
    else
      setenv("DISKLIST_THREADS", value.c_str(), 1);
#else
    (void)value;
#endif
  }
};

TEST(MemoryWalk, ADeepTreeIsWalkedWholeWithFewHandles) {
  Threads t(1);  // as a host's own limit of so few handles leaves no room for workers
  MemoryDisk disk;
  std::string host = "/mem", dos = "C:\\";
  std::vector<std::string> want = {"C:\\||d"};
  for (int i = 0; i < 12; i++) {
    host += "/d" + std::to_string(i);
    dos += "D" + std::to_string(i) + "\\";
    MemoryHostAddFile(disk.Host, host + "/f.txt");
    want.push_back(dos + "||d");
    want.push_back(dos + "|F.TXT|f");
  }
  disk.Host.MaxOpenHandles = 6;
  ResetOutcome();
  EXPECT_EQ(Walk("C:"), want);
  EXPECT_EQ(OutcomeExitCode(), OutcomeDone);
}

// What a walk handed over, what it said and its exit code.
struct Walked {
  std::vector<std::string> Calls;
  std::vector<std::string> LeftOut;  // the console's "Left out" lines
  int ExitCode;
};

// A change the walk's own callback makes, once, when it hands over the entry "dir|name|kind".
std::string gChangeAt;
std::function<void()> gChangeOnce;

void RecordAndChangeOnce(const Str79& dir, const FindRecord& e) {
  Record(dir, e);
  if (gChangeOnce && gCalls.back() == gChangeAt) {
    auto change = gChangeOnce;
    gChangeOnce = nullptr;
    change();
  }
}

Walked WalkSaying(const std::string& start) {
  ResetOutcome();
  gCalls.clear();
  ConsoleFlush();
  testing::internal::CaptureStderr();
  WalkTree(start, "*.*", kListFiles, kDirLines, RecordAndChangeOnce);
  ConsoleEndLine();
  ConsoleFlush();
  std::istringstream said(testing::internal::GetCapturedStderr());
  Walked w{gCalls, {}, OutcomeExitCode()};
  for (std::string line; std::getline(said, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Left out", 0) == 0) w.LeftOut.push_back(line);
  }
  return w;
}

// Calls a hook once, after the first call of kind on path, whichever thread makes it.
std::function<void(MemoryHost&, MemoryCall, const std::string&)> AfterFirst(MemoryCall kind, const std::string& path,
                                                                            std::function<void(MemoryHost&)> change) {
  auto done = std::make_shared<bool>(false);
  return [=](MemoryHost& h, MemoryCall call, const std::string& at) {
    if (*done || call != kind || at != path) return;
    *done = true;
    change(h);
  };
}

// A tree that changes under the walk, at one thread and with the
// read-ahead's workers, whichever of them reads a folder first: the hooks
// fire on a folder's reading or on the walk's own progress, and a folder
// workers must not read before a change is closed to them until then. A
// folder is never listed twice unless two paths show it, never listed from
// two folders' entries, and never dropped without a word.
TEST(MemoryWalk, AFolderRenamedMovedOrReplacedDuringTheWalkIsListedOnceOrNamed) {
  struct Row {
    const char* Name;
    std::function<void(MemoryDisk&)> Change;  // puts in the hooks and builds the rest of the tree
    std::vector<std::string> Want;
    std::vector<std::string> LeftOut;
    int ExitCode;
    // What workers may give instead: where a worker's reading can come
    // before or after the walk looks at the folder's entry, as the walk's
    // own reading cannot, either is the tree at one moment.
    std::vector<std::string> OrWant = {};
  } rows[] = {
      {"renamed above the walk: whole, under the names the walk began with",
       [](MemoryDisk& d) {
         for (const char* f : {"a/l1/l2/l3/keep.txt", "a/s1/f.txt", "b/l1/keep.txt", "c/keep.txt"})
           MemoryHostAddFile(d.Host, std::string("/mem/r/p/") + f);
         gChangeAt = "C:\\R\\P\\A\\||d";
         gChangeOnce = [&d] { MemoryHostRename(d.Host, "/mem/r/p", "/mem/r/pm"); };
       },
       {"C:\\||d", "C:\\R\\||d", "C:\\R\\P\\||d", "C:\\R\\P\\A\\||d", "C:\\R\\P\\A\\L1\\||d",
        "C:\\R\\P\\A\\L1\\L2\\||d", "C:\\R\\P\\A\\L1\\L2\\L3\\||d", "C:\\R\\P\\A\\L1\\L2\\L3\\|KEEP.TXT|f", "C:\\R\\P\\A\\S1\\||d", "C:\\R\\P\\A\\S1\\|F.TXT|f", "C:\\R\\P\\B\\||d",
        "C:\\R\\P\\B\\L1\\||d", "C:\\R\\P\\B\\L1\\|KEEP.TXT|f", "C:\\R\\P\\C\\||d", "C:\\R\\P\\C\\|KEEP.TXT|f"},
       {},
       OutcomeDone},
      {"moved ahead of the walk: named where it is met again",
       [](MemoryDisk& d) {
         MemoryHostAddFile(d.Host, "/mem/m/x1/f.txt");
         MemoryHostAddFile(d.Host, "/mem/z/g.txt");
         MemoryHostFind(d.Host, "/mem/z")->Denied = true;  // read after the move only
         gChangeAt = "C:\\M\\X1\\||d";
         gChangeOnce = [&d] {
           MemoryHostChange(d.Host, [](MemoryHost& h) {
             MemoryHostRename(h, "/mem/m/x1", "/mem/z/x1");
             MemoryHostFind(h, "/mem/z")->Denied = false;
           });
         };
       },
       {"C:\\||d", "C:\\M\\||d", "C:\\M\\X1\\||d", "C:\\M\\X1\\|F.TXT|f", "C:\\Z\\||d", "C:\\Z\\|G.TXT|f"},
       {"Left out C:\\Z\\X1\\: the folder listed as C:\\M\\X1\\, moved during the scan"},
       OutcomeLeftOut},
      {"moved behind the walk: named where its listing showed it",
       [](MemoryDisk& d) {
         MemoryHostAddFile(d.Host, "/mem/a/f.txt");
         MemoryHostAddFile(d.Host, "/mem/z/x1/f.txt");
         MemoryHostFind(d.Host, "/mem/z/x1")->Denied = true;  // read after the move only
         gChangeAt = "C:\\Z\\||d";
         gChangeOnce = [&d] {
           MemoryHostChange(d.Host, [](MemoryHost& h) {
             MemoryHostRename(h, "/mem/z/x1", "/mem/a/x1");
             MemoryHostFind(h, "/mem/a/x1")->Denied = false;
           });
         };
       },
       {"C:\\||d", "C:\\A\\||d", "C:\\A\\|F.TXT|f", "C:\\Z\\||d"},
       {"Left out C:\\Z\\X1\\ (gone during the scan)"},
       OutcomeLeftOut},
      {"replaced between its reading and the walk's coming to it: as read, the new one's files not",
       [](MemoryDisk& d) {
         MemoryHostAddFile(d.Host, "/mem/top/z.txt");
         MemoryHostAddFile(d.Host, "/mem/top/sub/x.exe");
         d.Host.AfterCall = AfterFirst(MemoryCall::ReadFolder, "/mem/top/sub", [](MemoryHost& h) {
           MemoryHostReplaceFolder(h, "/mem/top/sub");
           MemoryHostAddFile(h, "/mem/top/sub/new.txt");
         });
       },
       {"C:\\||d", "C:\\TOP\\||d", "C:\\TOP\\|Z.TXT|f", "C:\\TOP\\SUB\\||d"},
       {},
       OutcomeDone,
       {"C:\\||d", "C:\\TOP\\||d", "C:\\TOP\\|Z.TXT|f", "C:\\TOP\\SUB\\||d", "C:\\TOP\\SUB\\|NEW.TXT|f"}},
      {"one folder at two paths (a bind mount): listed at both",
       [](MemoryDisk& d) {
         MemoryHostAddFile(d.Host, "/mem/m/x1/f.txt");
         MemoryHostAddFile(d.Host, "/mem/m/x1/deep/g.txt");
         MemoryHostAddFolder(d.Host, "/mem/z");
         MemoryHostBind(d.Host, "/mem/m/x1", "/mem/z/x1");
       },
       {"C:\\||d", "C:\\M\\||d", "C:\\M\\X1\\||d", "C:\\M\\X1\\|F.TXT|f", "C:\\M\\X1\\DEEP\\||d",
        "C:\\M\\X1\\DEEP\\|G.TXT|f", "C:\\Z\\||d", "C:\\Z\\X1\\||d", "C:\\Z\\X1\\|F.TXT|f", "C:\\Z\\X1\\DEEP\\||d",
        "C:\\Z\\X1\\DEEP\\|G.TXT|f"},
       {},
       OutcomeDone},
  };
  for (const Row& row : rows) {
    for (int threads : {1, 4}) {
      if (threads > 1 && !kPerWalkThreads) continue;
      SCOPED_TRACE(std::string(row.Name) + ", threads " + std::to_string(threads));
      Threads t(threads);
      MemoryDisk disk;
      row.Change(disk);
      Walked w = WalkSaying("C:");
      disk.Host.AfterCall = nullptr;
      gChangeOnce = nullptr;
      if (threads == 1 || w.Calls != row.OrWant) {
        EXPECT_EQ(w.Calls, row.Want);
      }
      if (kConsoleCaptured) {
        EXPECT_EQ(w.LeftOut, row.LeftOut);
      }
      EXPECT_EQ(w.ExitCode, row.ExitCode);
    }
  }
}

// Two scanned paths each list what they hold, a folder of both included.
TEST(MemoryWalk, EachScannedPathListsItsOwnFolders) {
  MemoryDisk disk;
  MemoryHostAddFile(disk.Host, "/mem/top/sub/f.txt");
  Walked first = WalkSaying("C:\\TOP");
  Walked second = WalkSaying("C:\\TOP\\SUB");
  EXPECT_EQ(first.Calls, (std::vector<std::string>{"C:\\TOP\\||d", "C:\\TOP\\SUB\\||d", "C:\\TOP\\SUB\\|F.TXT|f"}));
  EXPECT_EQ(second.Calls, (std::vector<std::string>{"C:\\TOP\\SUB\\||d", "C:\\TOP\\SUB\\|F.TXT|f"}));
  EXPECT_EQ(second.ExitCode, OutcomeDone);
}

// With so few handles that the walk cannot keep its path open, a folder
// it reopens from above after a rename is gone: named with what is lost.
TEST(MemoryWalk, AFolderThatCannotBeReopenedIsNamedWithWhatIsLost) {
  Threads t(1);
  MemoryDisk disk;
  std::string host = "/mem/d0", dos = "C:\\D0\\";
  MemoryHostAddFile(disk.Host, "/mem/d0/zz/f.txt");
  for (int i = 1; i < 10; i++) {
    host += "/d" + std::to_string(i);
    dos += "D" + std::to_string(i) + "\\";
  }
  MemoryHostAddFile(disk.Host, host + "/f.txt");
  disk.Host.MaxOpenHandles = 4;
  gChangeAt = dos + "|F.TXT|f";
  gChangeOnce = [&disk] { MemoryHostRename(disk.Host, "/mem/d0", "/mem/d0m"); };
  Walked w = WalkSaying("C:");
  EXPECT_EQ(w.Calls.back(), dos + "|F.TXT|f");
  if (kConsoleCaptured) {
    EXPECT_EQ(w.LeftOut, std::vector<std::string>{"Left out C:\\D0\\ (gone during the scan): its entries not yet listed"});
  }
  EXPECT_EQ(w.ExitCode, OutcomeLeftOut);
}

}  // namespace
