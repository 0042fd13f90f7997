// The host in memory itself: what each call of its file-system table gives
// on each kind of entry, and the failures a test can put in its way.
#include "support/memory_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// /mem: docs/{a.txt, b.txt}, empty/, empty/up -> ../docs, link-dir -> docs,
// link-file -> /mem/docs/a.txt, dangling -> missing, loop -> loop, fifo,
// locked/inside.txt (locked cannot be opened), broken/{x, y} (reading fails after x).
struct TreeHost {
  // Must stay declared before F: members are initialised in the order of their declaration, and F
  // is obtained from Host.
  MemoryHost Host;
  const HostFiles& F;
  // Adding a file also makes the folders above it, so docs, locked and broken need no call of
  // their own. That has to happen before MemoryHostFind looks them up to set their failures.
  TreeHost() : F(MemoryHostFiles(Host)) {
    MemoryHostAddFile(Host, "/mem/docs/a.txt", "abc");
    MemoryHostAddFile(Host, "/mem/docs/b.txt");
    MemoryHostAddFolder(Host, "/mem/empty");
    MemoryHostAddLink(Host, "/mem/empty/up", "../docs");
    MemoryHostAddLink(Host, "/mem/link-dir", "docs");
    MemoryHostAddLink(Host, "/mem/link-file", "/mem/docs/a.txt");
    MemoryHostAddLink(Host, "/mem/dangling", "missing");
    MemoryHostAddLink(Host, "/mem/loop", "loop");
    MemoryHostAddOther(Host, "/mem/fifo");
    MemoryHostAddFile(Host, "/mem/locked/inside.txt");
    MemoryHostFind(Host, "/mem/locked")->Denied = true;
    MemoryHostAddFile(Host, "/mem/broken/x");
    MemoryHostAddFile(Host, "/mem/broken/y");
    MemoryHostFind(Host, "/mem/broken")->NamesBeforeFailure = 1;
  }
  // Opens a folder that the test expects to be there. It uses EXPECT because ASSERT returns
  // without a value, which a function returning a handle cannot do; after a failure the test goes
  // on with whatever h holds. The caller owns the handle.
  HostHandle Folder(const std::string& path) {
    HostHandle h = NoHostHandle;
    HostEntryInfo info;
    EXPECT_EQ(F.OpenFolder(path, h, info), HostStatus::Ok) << path;
    return h;
  }
  std::string Contents(const std::string& path) { return MemoryHostFind(Host, path)->Contents; }
};

// A link's own size is the length of its target: 4 for "docs", 7 for "missing". A missing last
// name gives NotFound, while a missing folder or a file earlier in the path gives PathNotFound. A
// relative target starts from the folder holding the link, so empty/up, "../docs", leads to
// /mem/docs. A locked folder can be asked about but not passed through, not even by "..".
TEST(MemoryHost, InfoOfEachKindOfPath) {
  TreeHost t;
  struct Row {
    const char* name;
    const char* path;
    FollowLinks follow;
    HostStatus status;
    HostKind kind;
    int64_t size;
  } rows[] = {
      {"a folder", "/mem/docs", FollowLinks::No, HostStatus::Ok, HostKind::Folder, 4096},
      {"a file", "/mem/docs/a.txt", FollowLinks::No, HostStatus::Ok, HostKind::File, 3},
      {"a trailing slash", "/mem/docs/", FollowLinks::No, HostStatus::Ok, HostKind::Folder, 4096},
      {"a link to a folder, followed", "/mem/link-dir", FollowLinks::Yes, HostStatus::Ok, HostKind::Folder, 4096},
      {"a link itself: its own size", "/mem/link-dir", FollowLinks::No, HostStatus::Ok, HostKind::Other, 4},
      {"a link to a file by absolute path", "/mem/link-file", FollowLinks::Yes, HostStatus::Ok, HostKind::File, 3},
      {"a link with .. in its target", "/mem/empty/up/a.txt", FollowLinks::No, HostStatus::Ok, HostKind::File, 3},
      {"through a link on the way", "/mem/link-dir/a.txt", FollowLinks::No, HostStatus::Ok, HostKind::File, 3},
      {"a dangling link, followed", "/mem/dangling", FollowLinks::Yes, HostStatus::NotFound, HostKind::Unknown, 0},
      {"a dangling link itself", "/mem/dangling", FollowLinks::No, HostStatus::Ok, HostKind::Other, 7},
      {"a link to itself", "/mem/loop", FollowLinks::Yes, HostStatus::Failed, HostKind::Unknown, 0},
      {"a FIFO", "/mem/fifo", FollowLinks::Yes, HostStatus::Ok, HostKind::Other, 0},
      {"a missing last name", "/mem/nope", FollowLinks::No, HostStatus::NotFound, HostKind::Unknown, 0},
      {"a missing folder on the way", "/mem/nope/x", FollowLinks::No, HostStatus::PathNotFound, HostKind::Unknown, 0},
      {"a file on the way", "/mem/docs/a.txt/x", FollowLinks::No, HostStatus::PathNotFound, HostKind::Unknown, 0},
      {"a locked folder itself", "/mem/locked", FollowLinks::No, HostStatus::Ok, HostKind::Folder, 4096},
      {"inside a locked folder", "/mem/locked/inside.txt", FollowLinks::No, HostStatus::Denied, HostKind::Unknown, 0},
      {"out of a locked folder by ..", "/mem/locked/..", FollowLinks::No, HostStatus::Denied, HostKind::Unknown, 0},
      {"a relative path", "mem/docs", FollowLinks::No, HostStatus::NotFound, HostKind::Unknown, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostEntryInfo info;
    EXPECT_EQ(t.F.InfoOf(row.path, row.follow, info), row.status);
    // A failed call is judged by its status alone; the kind and size in those rows only fill the
    // columns.
    if (row.status != HostStatus::Ok) continue;
    EXPECT_EQ(info.Kind, row.kind);
    EXPECT_EQ(info.Size, row.size);
  }
}

// The same entry is opened by its full path and by its name below an open folder. Only the second
// takes the follow choice, which is why link-dir with No gives Ok by path and IsLink below.
// Something that exists but is no folder, such as a FIFO or a link to a file, gives PathNotFound.
TEST(MemoryHost, OpeningFolders) {
  TreeHost t;
  HostHandle mem = t.Folder("/mem");
  struct Row {
    const char* name;
    const char* entry;
    FollowLinks follow;
    HostStatus byPath;  // OpenFolder("/mem/" + entry), links always followed
    HostStatus below;   // OpenSubfolder(mem, entry, follow)
  } rows[] = {
      {"a folder", "docs", FollowLinks::No, HostStatus::Ok, HostStatus::Ok},
      {"a link to a folder, not followed", "link-dir", FollowLinks::No, HostStatus::Ok, HostStatus::IsLink},
      {"a link to a folder, followed", "link-dir", FollowLinks::Yes, HostStatus::Ok, HostStatus::Ok},
      {"a link to a file", "link-file", FollowLinks::Yes, HostStatus::PathNotFound, HostStatus::PathNotFound},
      {"a dangling link", "dangling", FollowLinks::Yes, HostStatus::NotFound, HostStatus::NotFound},
      {"a FIFO", "fifo", FollowLinks::No, HostStatus::PathNotFound, HostStatus::PathNotFound},
      {"a locked folder", "locked", FollowLinks::No, HostStatus::Denied, HostStatus::Denied},
      {"nothing", "nope", FollowLinks::No, HostStatus::NotFound, HostStatus::NotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostHandle h = NoHostHandle;
    HostEntryInfo info;
    HostStatus s = t.F.OpenFolder(std::string("/mem/") + row.entry, h, info);
    EXPECT_EQ(s, row.byPath);
    if (s == HostStatus::Ok) {
      EXPECT_EQ(t.F.Close(h), HostStatus::Ok);
    }
    s = t.F.OpenSubfolder(mem, row.entry, row.follow, h, info);
    EXPECT_EQ(s, row.below);
    if (s == HostStatus::Ok) {
      EXPECT_EQ(info.Kind, HostKind::Folder);
      EXPECT_EQ(t.F.Close(h), HostStatus::Ok);
    }
  }
  EXPECT_EQ(t.F.Close(mem), HostStatus::Ok);
  // With mem closed as well, a count of 0 shows that the opens that failed left no handle behind.
  EXPECT_EQ(MemoryHostOpenCount(t.Host), 0);
  EXPECT_EQ(t.F.Close(mem), HostStatus::Failed) << "a handle closed twice";
}

// What a folder's read handed over, name by name.
struct ReadNames {
  std::vector<std::string> Names;
  std::vector<HostKind> Kinds;
};

// The callback captures nothing; the ReadNames reaches it through the void pointer, which it casts
// back. Each name is copied into a string, because a string_view does not own its characters.
HostStatus ReadAll(const HostFiles& f, HostHandle folder, ReadNames& out) {
  return f.ReadFolder(
      folder,
      [](void* c, std::string_view name, HostKind kind) {
        auto& r = *static_cast<ReadNames*>(c);
        r.Names.emplace_back(name);
        r.Kinds.push_back(kind);
      },
      &out);
}

TEST(MemoryHost, ReadingFolders) {
  TreeHost t;
  struct Row {
    const char* name;
    const char* path;
    bool withoutKinds;
    HostStatus status;
    std::vector<std::string> names;
    std::vector<HostKind> kinds;
  } rows[] = {
      {"in the order they were made, with kinds",
       "/mem",
       false,
       HostStatus::Ok,
       {"docs", "empty", "link-dir", "link-file", "dangling", "loop", "fifo", "locked", "broken"},
       {HostKind::Folder, HostKind::Folder, HostKind::Other, HostKind::Other, HostKind::Other, HostKind::Other,
        HostKind::Other, HostKind::Folder, HostKind::Folder}},
      {"a host that gives no kinds",
       "/mem/docs",
       true,
       HostStatus::Ok,
       {"a.txt", "b.txt"},
       {HostKind::Unknown, HostKind::Unknown}},
      {"a read failing after its first name", "/mem/broken", false, HostStatus::ReadFailed, {"x"}, {HostKind::File}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set for each row before the read, so that a row does not inherit the choice of the one
    // before it.
    t.Host.NamesWithoutKinds = row.withoutKinds;
    HostHandle h = t.Folder(row.path);
    ReadNames names;
    EXPECT_EQ(ReadAll(t.F, h, names), row.status);
    // Compared after a failed read too: the names handed over before the failure still count, so
    // "x" has to be there although the status is ReadFailed.
    EXPECT_EQ(names.Names, row.names);
    EXPECT_EQ(names.Kinds, row.kinds);
    t.F.Close(h);
  }
  t.Host.NamesWithoutKinds = false;
  HostHandle empty = t.Folder("/mem/empty");
  ReadNames names;
  EXPECT_EQ(ReadAll(t.F, empty, names), HostStatus::Ok);
  EXPECT_EQ(names.Names, std::vector<std::string>{"up"});
  HostEntryInfo info;
  // The name is looked up below the open folder. Unfollowed, "up" is the link itself, of kind
  // Other; followed, it is the docs folder.
  EXPECT_EQ(t.F.InfoAt(empty, "up", FollowLinks::No, info), HostStatus::Ok);
  EXPECT_EQ(info.Kind, HostKind::Other);
  EXPECT_EQ(t.F.InfoAt(empty, "up", FollowLinks::Yes, info), HostStatus::Ok);
  EXPECT_EQ(info.Kind, HostKind::Folder);
  EXPECT_EQ(t.F.InfoAt(empty, "none", FollowLinks::Yes, info), HostStatus::NotFound);
}

TEST(MemoryHost, ReplacedFolderHasANewIdentityAndItsOldHandleSeesNothing) {
  TreeHost t;
  // Opened before the replacement, so the handle belongs to the old folder while the path leads to
  // the new one afterwards.
  HostHandle old = t.Folder("/mem/docs");
  HostEntryInfo before, after, info;
  ASSERT_EQ(t.F.InfoOf("/mem/docs", FollowLinks::No, before), HostStatus::Ok);
  MemoryHostReplaceFolder(t.Host, "/mem/docs");
  ASSERT_EQ(t.F.InfoOf("/mem/docs", FollowLinks::No, after), HostStatus::Ok);
  // The node number tells the two folders apart, as the path and the device are the same for both.
  EXPECT_NE(before.Node, after.Node);
  EXPECT_EQ(before.Device, after.Device);
  ReadNames names;
  // Reading through the old handle is not an error; it succeeds and hands over no names.
  EXPECT_EQ(ReadAll(t.F, old, names), HostStatus::Ok);
  EXPECT_TRUE(names.Names.empty());
  EXPECT_EQ(t.F.InfoAt(old, "a.txt", FollowLinks::No, info), HostStatus::NotFound);
  EXPECT_EQ(t.F.InfoOfHandle(old, info), HostStatus::Ok);
  EXPECT_EQ(info.Node, before.Node) << "the handle still names the folder it opened";
  EXPECT_EQ(t.F.InfoOf("/mem/docs/a.txt", FollowLinks::No, info), HostStatus::NotFound);
}

// A rename moves the folder's tree and its open handles with it, as a
// kernel's descriptors follow a folder; a bind shows the same entries,
// identities included, at a second path.
TEST(MemoryHost, RenamedFoldersKeepTheirHandlesAndBoundOnesTheirIdentities) {
  TreeHost t;
  HostHandle docs = t.Folder("/mem/docs");
  HostEntryInfo before, info;
  ASSERT_EQ(t.F.InfoOf("/mem/docs/a.txt", FollowLinks::No, before), HostStatus::Ok);
  // Both refusals must leave the tree as it was, since the rename after them still needs docs in
  // its place.
  EXPECT_FALSE(MemoryHostRename(t.Host, "/mem/docs", "/mem/empty")) << "onto an entry that exists";
  EXPECT_FALSE(MemoryHostRename(t.Host, "/mem/none", "/mem/other"));
  ASSERT_TRUE(MemoryHostRename(t.Host, "/mem/docs", "/mem/moved"));
  EXPECT_EQ(t.F.InfoOf("/mem/docs", FollowLinks::No, info), HostStatus::NotFound);
  ASSERT_EQ(t.F.InfoOf("/mem/moved/a.txt", FollowLinks::No, info), HostStatus::Ok);
  EXPECT_EQ(info.Node, before.Node);
  // The handle was opened under the old path, yet names below it are found in the folder's new
  // place.
  EXPECT_EQ(t.F.InfoAt(docs, "a.txt", FollowLinks::No, info), HostStatus::Ok);
  ReadNames names;
  EXPECT_EQ(ReadAll(t.F, docs, names), HostStatus::Ok);
  EXPECT_EQ(names.Names, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(MemoryHostTree(t.Host, "/mem/moved"), (std::vector<std::string>{"/mem/moved/a.txt", "/mem/moved/b.txt"}));
  t.F.Close(docs);

  ASSERT_TRUE(MemoryHostBind(t.Host, "/mem/moved", "/mem/empty/bound"));
  ASSERT_EQ(t.F.InfoOf("/mem/empty/bound/a.txt", FollowLinks::No, info), HostStatus::Ok);
  // The file keeps its node number at the second path, so code that compares identities can tell
  // that both paths show one file.
  EXPECT_EQ(info.Node, before.Node);
  EXPECT_TRUE(MemoryHostFind(t.Host, "/mem/moved/a.txt")) << "still at its first path";
  // The source is a FIFO, and only a folder can be bound.
  EXPECT_FALSE(MemoryHostBind(t.Host, "/mem/fifo", "/mem/empty/other")) << "no folder";
}

// The hook hears of every call after it is made, with the path it named.
TEST(MemoryHost, TheHookHearsEachCallWithItsPath) {
  // The hook is set after the tree is built, so what is recorded starts with the calls of the test
  // itself.
  TreeHost t;
  std::vector<std::string> heard;
  t.Host.AfterCall = [&heard](MemoryHost&, MemoryCall call, const std::string& path) {
    // Indexed by the call's numeric value, so the words must stand in the order of the MemoryCall
    // values.
    const char* kinds[] = {"open", "read", "info", "other"};
    heard.push_back(std::string(kinds[int(call)]) + " " + path);
  };
  HostHandle docs = t.Folder("/mem/docs");
  HostHandle sub = NoHostHandle;
  HostEntryInfo info;
  // The inner Folder call is an argument and so runs first: "open /mem" is heard before "open
  // /mem/empty".
  t.F.OpenSubfolder(t.Folder("/mem"), "empty", FollowLinks::No, sub, info);
  ReadNames names;
  ReadAll(t.F, docs, names);
  t.F.InfoAt(docs, "a.txt", FollowLinks::No, info);
  t.F.Close(docs);
  // The hook holds a reference to heard, which is destroyed before t because it was declared
  // later. Clearing the hook keeps it from outliving the vector.
  t.Host.AfterCall = nullptr;
  // Calls made through a handle are heard with the full path, as in "info /mem/docs/a.txt". A
  // close is heard as "other" with an empty path, hence the trailing space.
  EXPECT_EQ(heard, (std::vector<std::string>{"open /mem/docs", "open /mem", "open /mem/empty", "read /mem/docs",
                                             "info /mem/docs/a.txt", "other "}));
}

TEST(MemoryHost, OpeningFiles) {
  TreeHost t;
  // Adding the file also makes the folder ro, which the next line then makes read-only as well.
  // The folder's flag stops new files in it, and the file's own flag stops writing to kept.txt.
  MemoryHostAddFile(t.Host, "/mem/ro/kept.txt", "old").OwnerMayWrite = false;
  MemoryHostFind(t.Host, "/mem/ro")->OwnerMayWrite = false;
  struct Row {
    const char* name;
    const char* path;
    HostOpenMode mode;
    HostStatus status;
  } rows[] = {
      {"a file for reading", "/mem/docs/a.txt", HostOpenMode::Read, HostStatus::Ok},
      {"a file through a link", "/mem/link-file", HostOpenMode::ReadWrite, HostStatus::Ok},
      {"a folder", "/mem/docs", HostOpenMode::Read, HostStatus::IsFolder},
      {"a missing file for reading", "/mem/docs/new.txt", HostOpenMode::Read, HostStatus::NotFound},
      {"a missing file for reading and writing", "/mem/docs/new.txt", HostOpenMode::ReadWrite, HostStatus::NotFound},
      {"a missing folder on the way", "/mem/nope/new.txt", HostOpenMode::WriteCreate, HostStatus::PathNotFound},
      {"a read-only file for writing", "/mem/ro/kept.txt", HostOpenMode::Append, HostStatus::Denied},
      {"a read-only file for reading", "/mem/ro/kept.txt", HostOpenMode::Read, HostStatus::Ok},
      {"a new file in a read-only folder", "/mem/ro/new.txt", HostOpenMode::WriteTruncate, HostStatus::Denied},
      {"inside a locked folder", "/mem/locked/inside.txt", HostOpenMode::Read, HostStatus::Denied},
      {"a missing file for writing only", "/mem/docs/new.txt", HostOpenMode::Write, HostStatus::NotFound},
      {"a missing file to append to if there", "/mem/docs/new.txt", HostOpenMode::AppendExisting,
       HostStatus::NotFound},
      {"a new file", "/mem/docs/new.txt", HostOpenMode::WriteCreate, HostStatus::Ok},
  };
  // The order of the rows matters: those that expect docs/new.txt to be missing come before the
  // last one, which creates it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostHandle h = NoHostHandle;
    EXPECT_EQ(t.F.OpenFile(row.path, row.mode, h), row.status);
    // Goes by the handle and not by the status, so whatever was opened is closed even if the
    // status check failed.
    if (h != NoHostHandle) t.F.Close(h);
  }
  EXPECT_NE(MemoryHostFind(t.Host, "/mem/docs/new.txt"), nullptr);
  // The refused append must not have changed the contents.
  EXPECT_EQ(t.Contents("/mem/ro/kept.txt"), "old");
}

// Each row writes "12345" three times. With 7 bytes free the first write takes 5, the second puts
// the 2 that fit and still gives Ok, and the third gives DiskFull. A size limit of 6 works the
// same way, with 5 and then 1 byte before TooLarge. Writing over existing bytes needs no room, so
// a full disk does not stop it: 15 bytes over 17 letters leave "pq".
TEST(MemoryHost, WritingAndItsLimits) {
  using S = HostStatus;
  struct Row {
    const char* name;
    const char* before;  // the file's contents, nullptr for none
    HostOpenMode mode;
    int64_t freeBytes, sizeLimit;
    std::vector<HostStatus> writes;  // of "12345", three times
    const char* after;
  } rows[] = {
      {"a new file",
       nullptr,
       HostOpenMode::WriteCreate,
       MemoryNoLimit,
       MemoryNoLimit,
       {S::Ok, S::Ok, S::Ok},
       "123451234512345"},
      {"cut to nothing first",
       "old text",
       HostOpenMode::WriteTruncate,
       MemoryNoLimit,
       MemoryNoLimit,
       {S::Ok, S::Ok, S::Ok},
       "123451234512345"},
      {"kept and written over",
       "abcdefghijklmnopq",
       HostOpenMode::WriteCreate,
       MemoryNoLimit,
       MemoryNoLimit,
       {S::Ok, S::Ok, S::Ok},
       "123451234512345pq"},
      {"written over, for writing only", "abcdefghijklmnopq", HostOpenMode::Write, MemoryNoLimit, MemoryNoLimit,
       {S::Ok, S::Ok, S::Ok}, "123451234512345pq"},
      {"cut to nothing first, for reading too", "old text", HostOpenMode::ReadWriteTruncate, MemoryNoLimit,
       MemoryNoLimit, {S::Ok, S::Ok, S::Ok}, "123451234512345"},
      {"appended to what is there", "ab", HostOpenMode::AppendExisting, MemoryNoLimit, MemoryNoLimit,
       {S::Ok, S::Ok, S::Ok}, "ab123451234512345"},
      {"appended",
       "ab",
       HostOpenMode::Append,
       MemoryNoLimit,
       MemoryNoLimit,
       {S::Ok, S::Ok, S::Ok},
       "ab123451234512345"},
      {"7 bytes free: what fits, then a full disk",
       nullptr,
       HostOpenMode::WriteCreate,
       7,
       MemoryNoLimit,
       {S::Ok, S::Ok, S::DiskFull},
       "1234512"},
      {"a full disk",
       nullptr,
       HostOpenMode::WriteCreate,
       0,
       MemoryNoLimit,
       {S::DiskFull, S::DiskFull, S::DiskFull},
       ""},
      {"a full disk, writing over what is there",
       "abcdefghijklmnopq",
       HostOpenMode::WriteCreate,
       0,
       MemoryNoLimit,
       {S::Ok, S::Ok, S::Ok},
       "123451234512345pq"},
      {"a size limit of 6: what fits, then too large",
       nullptr,
       HostOpenMode::WriteCreate,
       MemoryNoLimit,
       6,
       {S::Ok, S::Ok, S::TooLarge},
       "123451"},
      {"a size limit reached already",
       "abcdef",
       HostOpenMode::Append,
       MemoryNoLimit,
       6,
       {S::TooLarge, S::TooLarge, S::TooLarge},
       "abcdef"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh host for each row, so that no file, limit or used-up space carries over to the next.
    MemoryHost host;
    const HostFiles& f = MemoryHostFiles(host);
    MemoryHostAddFolder(host, "/mem");
    // The file is added before the limits are set, so what it held earlier is not counted against
    // the row's free bytes.
    if (row.before) MemoryHostAddFile(host, "/mem/f", row.before);
    host.FreeBytes = row.freeBytes;
    host.FileSizeLimit = row.sizeLimit;
    HostHandle h = NoHostHandle;
    ASSERT_EQ(f.OpenFile("/mem/f", row.mode, h), HostStatus::Ok);
    std::vector<HostStatus> writes;
    for (int i = 0; i < 3; i++) {
      size_t put = 0;
      writes.push_back(f.Write(h, "12345", 5, put));
      if (writes.back() != HostStatus::Ok) {
        // A write that fails must report that it put nothing; a write that fits in part gives Ok
        // instead.
        EXPECT_EQ(put, 0u);
      }
    }
    EXPECT_EQ(writes, row.writes);
    EXPECT_EQ(f.Close(h), HostStatus::Ok);
    const MemoryEntry& e = *MemoryHostFind(host, "/mem/f");
    EXPECT_EQ(e.Contents, row.after);
    // The recorded size must follow the contents through each kind of write and cut.
    EXPECT_EQ(e.Size, int64_t(e.Contents.size()));
  }
}

TEST(MemoryHost, TruncateGivesBackRoomAndSizedFilesReadAsZeros) {
  MemoryHost host;
  const HostFiles& f = MemoryHostFiles(host);
  MemoryHostAddFile(host, "/mem/f", "0123456789");
  // 3 GiB is 3221225472 bytes, more than a signed 32-bit size can hold. Only the size is given,
  // not the contents.
  MemoryHostAddSizedFile(host, "/mem/big", int64_t(3) << 30);
  host.FreeBytes = 2;
  HostHandle h = NoHostHandle;
  ASSERT_EQ(f.OpenFile("/mem/f", HostOpenMode::ReadWrite, h), HostStatus::Ok);
  // Growing from 10 to 13 bytes needs 3 and only 2 are free. The refusal takes none of them:
  // cutting the file to 4 then gives back 6, and 2 + 6 = 8.
  EXPECT_EQ(f.Truncate(h, 13), HostStatus::DiskFull);
  EXPECT_EQ(f.Truncate(h, 4), HostStatus::Ok);
  EXPECT_EQ(host.FreeBytes, 8);
  int64_t pos = 0;
  EXPECT_EQ(f.Seek(h, 2, pos), HostStatus::Ok);
  char buf[8] = {};
  size_t got = 0;
  // Asks for 8 bytes at position 2 of the 4 that are left. A short read is Ok with the count it
  // got; the end of the file is Ok with a count of 0.
  EXPECT_EQ(f.Read(h, buf, sizeof buf, got), HostStatus::Ok);
  EXPECT_EQ(std::string(buf, got), "23");
  EXPECT_EQ(f.Read(h, buf, sizeof buf, got), HostStatus::Ok);
  EXPECT_EQ(got, 0u) << "the end of the file";
  // Reads at an offset of its own and leaves the handle's position alone, which is why Tell still
  // gives 4, where the earlier reads ended.
  EXPECT_EQ(f.ReadAt(h, 1, buf, 2, got), HostStatus::Ok);
  EXPECT_EQ(std::string(buf, got), "12");
  EXPECT_EQ(f.Tell(h, pos), HostStatus::Ok);
  EXPECT_EQ(pos, 4);
  f.Close(h);

  ASSERT_EQ(f.OpenFile("/mem/big", HostOpenMode::Read, h), HostStatus::Ok);
  HostEntryInfo info;
  EXPECT_EQ(f.InfoOfHandle(h, info), HostStatus::Ok);
  EXPECT_EQ(info.Size, int64_t(3) << 30);
  // Starts 3 bytes before the end and asks for 8, so 3 zero bytes come back.
  EXPECT_EQ(f.ReadAt(h, (int64_t(3) << 30) - 3, buf, sizeof buf, got), HostStatus::Ok);
  EXPECT_EQ(std::string(buf, got), std::string(3, '\0'));
  size_t put = 0;
  EXPECT_EQ(f.Write(h, "x", 1, put), HostStatus::Failed) << "a handle for reading";
  f.Close(h);
  ASSERT_EQ(f.OpenFile("/mem/f", HostOpenMode::Write, h), HostStatus::Ok);
  EXPECT_EQ(f.Read(h, buf, sizeof buf, got), HostStatus::Failed) << "a handle for writing only";
  f.Close(h);
  ASSERT_EQ(f.OpenFile("/mem/f", HostOpenMode::Append, h), HostStatus::Ok);
  EXPECT_EQ(f.ReadAt(h, 0, buf, 2, got), HostStatus::Ok) << "an append reads its file's last bytes";
  EXPECT_EQ(std::string(buf, got), "01");
  f.Close(h);
  // The failure is met when reading, not when opening: the open that follows still gives Ok.
  MemoryHostFind(host, "/mem/f")->ReadFails = true;
  ASSERT_EQ(f.OpenFile("/mem/f", HostOpenMode::Read, h), HostStatus::Ok);
  EXPECT_EQ(f.Read(h, buf, sizeof buf, got), HostStatus::ReadFailed);
  f.Close(h);
}

TEST(MemoryHost, HandlesRunOut) {
  TreeHost t;
  // The limit counts files and folders together: the handle for /mem and the one for a.txt use it
  // up, and each further kind of open gives NoHandles.
  t.Host.MaxOpenHandles = 2;
  HostHandle a = t.Folder("/mem"), b = NoHostHandle, c = NoHostHandle;
  HostEntryInfo info;
  EXPECT_EQ(t.F.OpenFile("/mem/docs/a.txt", HostOpenMode::Read, b), HostStatus::Ok);
  EXPECT_EQ(t.F.OpenFolder("/mem/docs", c, info), HostStatus::NoHandles);
  EXPECT_EQ(t.F.OpenSubfolder(a, "docs", FollowLinks::No, c, info), HostStatus::NoHandles);
  EXPECT_EQ(t.F.OpenFile("/mem/docs/new.txt", HostOpenMode::WriteCreate, c), HostStatus::NoHandles);
  // The handle has to be secured before the file is created, or a failed open would leave an empty
  // file behind.
  EXPECT_EQ(MemoryHostFind(t.Host, "/mem/docs/new.txt"), nullptr) << "nothing made without a handle";
  EXPECT_EQ(t.F.Close(b), HostStatus::Ok);
  EXPECT_EQ(t.F.OpenSubfolder(a, "docs", FollowLinks::No, c, info), HostStatus::Ok);
  // The freed number is given out again, so a handle kept after its close may come to name
  // something else.
  EXPECT_EQ(c, b) << "the lowest free handle again";
  EXPECT_GE(a, MemoryFirstHandle);
}

// Whatever stands at the path already refuses the new folder, even a link whose target is missing;
// the call does not follow the link to make the target. A missing folder on the way is not made
// either but gives PathNotFound.
TEST(MemoryHost, MakingFolders) {
  TreeHost t;
  MemoryHostFind(t.Host, "/mem/empty")->OwnerMayWrite = false;
  struct Row {
    const char* name;
    const char* path;
    int64_t freeBytes;
    HostStatus status;
  } rows[] = {
      {"a new folder", "/mem/docs/new", MemoryNoLimit, HostStatus::Ok},
      {"one that exists", "/mem/docs", MemoryNoLimit, HostStatus::Denied},
      {"where a link is", "/mem/dangling", MemoryNoLimit, HostStatus::Denied},
      {"a missing folder on the way", "/mem/nope/new", MemoryNoLimit, HostStatus::PathNotFound},
      {"in a read-only folder", "/mem/empty/new", MemoryNoLimit, HostStatus::Denied},
      {"in a locked folder", "/mem/locked/new", MemoryNoLimit, HostStatus::Denied},
      {"on a full disk", "/mem/docs/full", 0, HostStatus::DiskFull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set for each row, so the full disk applies to its own row alone.
    t.Host.FreeBytes = row.freeBytes;
    EXPECT_EQ(t.F.MakeFolder(row.path), row.status);
  }
  HostEntryInfo info;
  EXPECT_EQ(t.F.InfoOf("/mem/docs/new", FollowLinks::No, info), HostStatus::Ok);
  EXPECT_EQ(info.Kind, HostKind::Folder);
  // The call refused for lack of room must leave no folder behind.
  EXPECT_EQ(t.F.InfoOf("/mem/docs/full", FollowLinks::No, info), HostStatus::NotFound);
}

TEST(MemoryHost, ClockStampsWhatIsMadeAndItsFolder) {
  MemoryHost host;
  const HostFiles& f = MemoryHostFiles(host);
  MemoryHostAddFolder(host, "/mem/docs");
  // Set after docs was added, so the time found on the folder later must come from making the file
  // in it.
  host.NowSec = 1800000000;
  host.NowNsec = 5;
  int64_t sec = 0, nsec = 0;
  f.Now(sec, nsec);
  EXPECT_EQ(sec, 1800000000);
  EXPECT_EQ(nsec, 5);
  HostHandle h = NoHostHandle;
  ASSERT_EQ(f.OpenFile("/mem/docs/new.txt", HostOpenMode::WriteCreate, h), HostStatus::Ok);
  f.Close(h);
  HostEntryInfo file, folder;
  f.InfoOf("/mem/docs/new.txt", FollowLinks::No, file);
  f.InfoOf("/mem/docs", FollowLinks::No, folder);
  EXPECT_EQ(file.ModifiedSec, 1800000000);
  // A new entry changes the folder that holds it, so the folder takes the clock's time as well, in
  // both its modified and its changed stamp.
  EXPECT_EQ(folder.ModifiedSec, 1800000000);
  EXPECT_EQ(folder.ChangedNsec, 5);
}

// The standard streams are used without being opened. Reading takes the bytes out of the input, so
// a second read is at its end and gives Ok with 0 bytes.
TEST(MemoryHost, StandardStreams) {
  MemoryHost host;
  const HostFiles& f = MemoryHostFiles(host);
  host.StandardInput = "yes\n";
  char buf[8];
  size_t got = 0, put = 0;
  EXPECT_EQ(f.Read(HostStandardInput, buf, sizeof buf, got), HostStatus::Ok);
  EXPECT_EQ(std::string(buf, got), "yes\n");
  EXPECT_EQ(f.Read(HostStandardInput, buf, sizeof buf, got), HostStatus::Ok);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f.Write(HostStandardOutput, "out", 3, put), HostStatus::Ok);
  // Closing a standard stream gives Ok but does not end it; the "!" written afterwards still
  // arrives.
  EXPECT_EQ(f.Close(HostStandardOutput), HostStatus::Ok);
  EXPECT_EQ(f.Write(HostStandardOutput, "!", 1, put), HostStatus::Ok) << "never closed";
  EXPECT_EQ(host.StandardOutput, "out!");
}

TEST(MemoryHost, BuildingTrees) {
  MemoryHost host;
  MemoryHostAddFile(host, "/mem/a/b/c.txt", "x");
  // The doubled slash and the one at the end do not count, so this names the folder that the line
  // above made for c.txt.
  MemoryHostAddFolder(host, "/mem/a//b/");
  MemoryHostAddLink(host, "/mem/l", "a");
  // The listing leaves out the folder it was asked for and puts each folder before what it holds.
  // The link l is listed but not entered, although it leads to a.
  EXPECT_EQ(MemoryHostTree(host, "/mem"), (std::vector<std::string>{"/mem/a", "/mem/a/b", "/mem/a/b/c.txt", "/mem/l"}));
  EXPECT_EQ(MemoryHostFind(host, "/mem/a/b/c.txt")->Contents, "x") << "adding a folder that is there keeps it";
  // Removes the folder with all that is below it. The second call finds nothing and gives false,
  // while the link l stays although its target is gone.
  EXPECT_TRUE(MemoryHostRemove(host, "/mem/a"));
  EXPECT_FALSE(MemoryHostRemove(host, "/mem/a"));
  EXPECT_EQ(MemoryHostTree(host, "/"), (std::vector<std::string>{"/mem", "/mem/l"}));
}

}  // namespace
