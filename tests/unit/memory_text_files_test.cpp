// Loading and saving text files on trees in memory: lines as they come
// back, and the host's failures (a full disk, a size limit, a
// read-only file, no handle left) as the load or save returns them, with a
// failed append leaving its file as it was; new long names made whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/open_files.h"
#include "lists/line_store.h"
#include "lists/text_files.h"
#include "platform/io/dirs.h"
#include "support/memory_disk.h"

namespace {

using Lines = std::vector<std::string>;

Lines Items(ItemList* l) {
  Lines out;
  for (int32_t i = 1; l && i <= l->Count; ++i) out.push_back(GetString(l, i).Str());
  return out;
}

Lines StoredLines(const LineStore& s) {
  Lines out;
  LineCursor c;
  std::string_view line;
  while (NextLine(s, c, line)) out.push_back(std::string(line));
  return out;
}

ItemList* ListOf(const Lines& lines) {
  ItemList* l = nullptr;
  CreateList(l);
  for (const std::string& s : lines) AppendString(l, s);
  return l;
}

void StartLists() {
  if (!OpenFileTable) OpenFilesStart();
  if (!DeferredBuffers) TextFilesStart();
}

TEST(MemoryTextFiles, Loads) {
  StartLists();
  struct Row {
    const char* name;
    const char* file;           // the DOS name loaded
    void (*make)(MemoryHost&);  // puts /mem/in.txt and the like in place
    int16_t status;
    Lines lines;
  } rows[] = {
      {"CR LF lines",
       "C:\\IN.TXT",
       [](MemoryHost& h) { MemoryHostAddFile(h, "/mem/in.txt", "a\r\n\r\nb\r\n"); },
       0,
       {"a", "", "b"}},
      {"LF alone and no end on the last",
       "C:\\IN.TXT",
       [](MemoryHost& h) { MemoryHostAddFile(h, "/mem/in.txt", "a\nb"); },
       0,
       {"a", "b"}},
      {"Ctrl-Z ends the file",
       "C:\\IN.TXT",
       [](MemoryHost& h) {
         MemoryHostAddFile(h, "/mem/in.txt",
                           "a\r\nb\x1A"
                           "c\r\n");
       },
       0,
       {"a", "b"}},
      {"more than one buffer",
       "C:\\IN.TXT",
       [](MemoryHost& h) {
         std::string bytes;
         for (int i = 0; i < 3000; i++) bytes += std::string(20, char('a' + i % 26)) + "\r\n";
         MemoryHostAddFile(h, "/mem/in.txt", bytes);
       },
       0,
       {}},
      {"through a long folder name",
       "C:\\Long Folder\\IN.TXT",
       [](MemoryHost& h) { MemoryHostAddFile(h, "/mem/Long Folder/in.txt", "x\r\n"); },
       0,
       {"x"}},
      {"a missing file", "C:\\IN.TXT", [](MemoryHost&) {}, -2, {}},
      {"a missing folder", "C:\\NODIR\\IN.TXT", [](MemoryHost&) {}, -3, {}},
      {"a folder", "C:\\IN.TXT", [](MemoryHost& h) { MemoryHostAddFolder(h, "/mem/in.txt"); }, -5, {}},
      // A list that could not be read is not taken for the file.
      {"a file whose reads fail",
       "C:\\IN.TXT",
       [](MemoryHost& h) { MemoryHostAddFile(h, "/mem/in.txt", "a\r\nb\r\n").ReadFails = true; },
       -100,
       {}},
      {"no handle left",
       "C:\\IN.TXT",
       [](MemoryHost& h) {
         MemoryHostAddFile(h, "/mem/in.txt", "a\r\n");
         h.MaxOpenHandles = 0;
       },
       -4,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryDisk disk;
    row.make(disk.Host);
    ItemList* l = nullptr;
    EXPECT_EQ(LoadTextFile(row.file, l, TfRead), row.status);
    ASSERT_NE(l, nullptr);
    if (std::string(row.name) == "more than one buffer") {
      EXPECT_EQ(l->Count, 3000);
      EXPECT_EQ(GetString(l, 3000).Str(), std::string(20, char('a' + 2999 % 26)));
    } else {
      EXPECT_EQ(Items(l), row.lines);
    }
    FreeList(l);
    EXPECT_EQ(InOutRes, 0);
    disk.Host.MaxOpenHandles = MemoryNoLimit;
  }
  // Compare mode's load into a line store: the same lines and the same status.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", into a line store");
    MemoryDisk disk;
    row.make(disk.Host);
    LineStore s;
    EXPECT_EQ(LoadTextLines(row.file, s, TfRead), row.status);
    if (std::string(row.name) == "more than one buffer")
      EXPECT_EQ(s.Count, 3000);
    else
      EXPECT_EQ(StoredLines(s), row.lines);
    FreeLines(s);
    EXPECT_EQ(InOutRes, 0);
    disk.Host.MaxOpenHandles = MemoryNoLimit;
  }
}

// A load into a line store takes its lines straight out of the file's
// buffer: line ends, a Ctrl-Z and long lines that fall on a buffer's edge
// (10 KiB for an item list, 63 KiB for a line store) read back as the
// item list reads them, line by line.
TEST(MemoryTextFiles, LineStoreLoadAtBufferEdges) {
  StartLists();
  struct Tail {
    const char* name;
    std::string bytes;  // what starts at the edge, a line "end" after it
  } tails[] = {{"CR LF", "\r\nnext"},         {"lone CR", "\rnext"},
               {"LF", "\nnext"},             {"Ctrl-Z", "\x1A" "after"},
               {"CR then Ctrl-Z", "\r\x1A" "after"}, {"long line", std::string(300, 'L') + "\r\nnext"},
               {"no last line end", "last"}};
  for (size_t edge : {size_t(10240), size_t(63 * 1024)}) {
    for (int shift = -2; shift <= 1; shift++) {
      for (const Tail& t : tails) {
        SCOPED_TRACE(std::string(t.name) + " at " + std::to_string(edge) + std::to_string(shift));
        // Lines of 39 bytes and CR LF, then one shorter line up to the edge.
        size_t at = edge + size_t(shift);
        std::string bytes;
        while (bytes.size() + 41 < at) bytes += std::string(39, 'a') + "\r\n";
        bytes += std::string(at - bytes.size(), 'b');
        bytes += t.bytes + "\r\nend\r\n";
        MemoryDisk disk;
        MemoryHostAddFile(disk.Host, "/mem/in.txt", bytes);
        ItemList* l = nullptr;
        EXPECT_EQ(LoadTextFile("C:\\IN.TXT", l, TfRead), 0);
        LineStore s;
        EXPECT_EQ(LoadTextLines("C:\\IN.TXT", s, TfRead), 0);
        EXPECT_EQ(StoredLines(s), Items(l));
        FreeList(l);
        FreeLines(s);
      }
    }
  }
}

// after: "-" for no file, "" for an empty file or none, else the file's bytes.
void ExpectOut(MemoryHost& host, const std::string& after) {
  MemoryEntry* out = MemoryHostFind(host, "/mem/out.txt");
  if (after == "-") {
    EXPECT_EQ(out, nullptr);
  } else if (after.empty()) {
    EXPECT_TRUE(!out || out->Contents.empty());
  } else {
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Contents, after);
  }
}

TEST(MemoryTextFiles, SavesAndTheirFailures) {
  StartLists();
  const Lines many(4000, std::string(60, 'x'));  // more than one buffer
  std::string manyBytes;
  for (const std::string& s : many) manyBytes += s + "\r\n";
  struct Row {
    const char* name;
    const char* before;  // /mem/out.txt before the save; nullptr for none
    Lines lines;
    TextFileFlags flags;
    void (*spoil)(MemoryHost&);
    int16_t status;
    std::string after;  // "-" for no file, "" for an empty file or none
  } rows[] = {
      {"creates a missing file", nullptr, {"a", "b"}, 0, nullptr, 0, "a\r\nb\r\n"},
      {"appends", "old\r\n", {"a"}, 0, nullptr, 0, "old\r\na\r\n"},
      {"an append cuts at a final Ctrl-Z", "old\r\n\x1A", {"a"}, 0, nullptr, 0, "old\r\na\r\n"},
      {"overwrites", "old\r\n", {"a"}, TfCreate, nullptr, 0, "a\r\n"},
      {"more than one buffer", nullptr, many, 0, nullptr, 0, manyBytes},
      {"a full disk: the append taken back whole",
       "old\r\n",
       {"a", "b"},
       0,
       [](MemoryHost& h) { h.FreeBytes = 3; },
       -101,
       "old\r\n"},
      {"a full disk in the middle of a long append", "old\r\n", many, 0, [](MemoryHost& h) { h.FreeBytes = 100000; },
       -101, "old\r\n"},
      {"a size limit in the middle of a long append", "old\r\n", many, 0,
       [](MemoryHost& h) { h.FileSizeLimit = 100000; }, -101, "old\r\n"},
      {"a full disk for a new file", nullptr, {"a"}, 0, [](MemoryHost& h) { h.FreeBytes = 0; }, -101, ""},
      {"a read-only file",
       "old\r\n",
       {"a"},
       0,
       [](MemoryHost& h) { MemoryHostFind(h, "/mem/out.txt")->OwnerMayWrite = false; },
       -5,
       "old\r\n"},
      {"a read-only folder",
       nullptr,
       {"a"},
       0,
       [](MemoryHost& h) { MemoryHostFind(h, "/mem")->OwnerMayWrite = false; },
       -5,
       "-"},
      {"no handle left", "old\r\n", {"a"}, 0, [](MemoryHost& h) { h.MaxOpenHandles = 0; }, -4, "old\r\n"},
      {"nothing to append: the file stays, Ctrl-Z and all", "old\r\n\x1A", {}, 0, nullptr, 0, "old\r\n\x1A"},
      {"nothing to append to a missing file: it is made", nullptr, {}, 0, nullptr, 0, ""},
      {"a line over 255 bytes is cut", nullptr, {std::string(300, 'y')}, 0, nullptr, 0, std::string(255, 'y') + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryDisk disk;
    if (row.before) MemoryHostAddFile(disk.Host, "/mem/out.txt", row.before);
    if (row.spoil) row.spoil(disk.Host);
    ItemList* l = ListOf(row.lines);
    EXPECT_EQ(SaveTextFile("C:\\OUT.TXT", l, "", row.flags), row.status);
    EXPECT_EQ(InOutRes, 0);
    FreeList(l);
    ExpectOut(disk.Host, row.after);
  }
  // The save of a line store (the scan's and compare mode's): the same file, the same status.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", from a line store");
    MemoryDisk disk;
    if (row.before) MemoryHostAddFile(disk.Host, "/mem/out.txt", row.before);
    if (row.spoil) row.spoil(disk.Host);
    LineStore s;
    for (const std::string& line : row.lines) AppendLine(s, line);
    EXPECT_EQ(SaveLineStore("C:\\OUT.TXT", s, "", row.flags), row.status);
    EXPECT_EQ(InOutRes, 0);
    FreeLines(s);
    ExpectOut(disk.Host, row.after);
  }
  // Lines made as they are saved, each from two pieces (the gone list's).
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", made in pieces");
    MemoryDisk disk;
    if (row.before) MemoryHostAddFile(disk.Host, "/mem/out.txt", row.before);
    if (row.spoil) row.spoil(disk.Host);
    struct Making {
      const Lines* L;
      size_t Next;
    } making{&row.lines, 0};
    PieceLines made{[](void* c, std::string_view* parts, size_t& n) {
                      Making& m = *static_cast<Making*>(c);
                      if (m.Next >= m.L->size()) return false;
                      std::string_view line = (*m.L)[m.Next++];
                      parts[0] = line.substr(0, line.size() / 2);
                      parts[1] = line.substr(line.size() / 2);
                      n = 2;
                      return true;
                    },
                    &making};
    EXPECT_EQ(SavePieceLines("C:\\OUT.TXT", made, row.flags), row.status);
    EXPECT_EQ(InOutRes, 0);
    ExpectOut(disk.Host, row.after);
  }
}

TEST(MemoryTextFiles, ASaveMakesTheFoldersOfItsPathAndLoadsBack) {
  StartLists();
  MemoryDisk disk;
  ItemList* l = ListOf({"one", "two"});
  EXPECT_EQ(SaveTextFile("C:\\LISTS\\NEW\\A.TXT", l, "> ", 0), 0);
  FreeList(l);
  MemoryEntry* e = MemoryHostFind(disk.Host, "/mem/lists/new/a.txt");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Contents, "> one\r\n> two\r\n");
  l = nullptr;
  EXPECT_EQ(LoadTextFile("C:\\LISTS\\NEW\\A.TXT", l, TfRead), 0);
  EXPECT_EQ(Items(l), (Lines{"> one", "> two"}));
  FreeList(l);
  // A file in the way of the folders: the open names the missing path.
  MemoryHostAddFile(disk.Host, "/mem/block", "x");
  l = ListOf({"a"});
  EXPECT_EQ(SaveTextFile("C:\\BLOCK\\A.TXT", l, "", 0), -3);
  FreeList(l);
  EXPECT_EQ(MemoryHostFind(disk.Host, "/mem/block")->Contents, "x");
}

// A list under a long name is made whole and found again by the next save,
// however the name's letters are cased; another month's list is another
// file, though both cut to the same 8.3 name, which is left alone.
TEST(MemoryTextFiles, ALongNewNameIsMadeWholeAndAppendedToNextTime) {
  StartLists();
  MemoryDisk disk;
  MemoryHostAddFile(disk.Host, "/mem/lists/scan-202.txt", "old\r\n");
  DosChDir("C:\\");
  ASSERT_EQ(IoResult(), 0);
  struct Save {
    const char* dos;
    const char* line;
  } saves[] = {
      {"C:\\LISTS\\Scan-2024-05.txt", "may"},
      {"C:\\LISTS\\SCAN-2024-05.TXT", "may again"},  // as an upper-cased word hands it
      {"lists\\scan-2024-06.txt", "june"},
      {"C:\\LISTS\\my.list.txt", "dots"},
      {"C:\\New Lists\\2024\\All of May.txt", "spaces"},
  };
  for (const Save& save : saves) {
    SCOPED_TRACE(save.dos);
    ItemList* l = ListOf({save.line});
    EXPECT_EQ(SaveTextFile(save.dos, l, "", 0), 0);
    FreeList(l);
  }
  struct Made {
    const char* host;
    const char* contents;
  } made[] = {
      {"/mem/lists/Scan-2024-05.txt", "may\r\nmay again\r\n"},
      {"/mem/lists/scan-2024-06.txt", "june\r\n"},
      {"/mem/lists/my.list.txt", "dots\r\n"},
      {"/mem/New Lists/2024/All of May.txt", "spaces\r\n"},
      {"/mem/lists/scan-202.txt", "old\r\n"},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.host);
    MemoryEntry* e = MemoryHostFind(disk.Host, m.host);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Contents, m.contents);
  }
  EXPECT_EQ(MemoryHostTree(disk.Host, "/mem/lists").size(), 4u) << "nothing else made";
  // A long name no file has is missing to a load, never its 8.3 cut.
  ItemList* l = nullptr;
  EXPECT_EQ(LoadTextFile("C:\\LISTS\\SCAN-2024-07.TXT", l, TfRead), -2);
  FreeList(l);
}

// A save refuses the names the check before the run refuses, making
// nothing, not even the folders of the path; and a folder that cannot be
// made for want of permission is told as such.
TEST(MemoryTextFiles, ASaveRefusesWhatTheCheckRefuses) {
  StartLists();
  struct Row {
    const char* name;
    std::string dos;
    void (*spoil)(MemoryHost&);
    int16_t status;
  } rows[] = {
      {"a wildcard in the name", "C:\\NEW\\A*.TXT", nullptr, -123},
      {"a wildcard naming a file that is there, by its host name", "C:\\NEW\\A*.TXT",
       [](MemoryHost& h) { MemoryHostAddFile(h, "/mem/NEW/A*.TXT", "old\r\n"); }, -123},
      {"a wildcard in a folder", "C:\\NEW\\A?\\L.TXT", nullptr, -123},
      {"a name past 79 characters", "C:\\NEW\\" + std::string(73, 'a'), nullptr, -123},
      {"a name past 79, never cut to fit", "C:\\" + std::string(100, 'b'), nullptr, -123},
      {"a folder below a read-only folder", "C:\\NEW\\L.TXT",
       [](MemoryHost& h) { MemoryHostFind(h, "/mem")->OwnerMayWrite = false; }, -5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryDisk disk;
    if (row.spoil) row.spoil(disk.Host);
    std::vector<std::string> before = MemoryHostTree(disk.Host, "/");
    ItemList* l = ListOf({"a"});
    EXPECT_EQ(SaveTextFile(row.dos, l, "", 0), row.status);
    FreeList(l);
    l = ListOf({});
    EXPECT_EQ(SaveTextFile(row.dos, l, "", 0), row.status) << "with nothing to write";
    FreeList(l);
    EXPECT_EQ(InOutRes, 0);
    EXPECT_EQ(MemoryHostTree(disk.Host, "/"), before);
    if (MemoryEntry* e = MemoryHostFind(disk.Host, "/mem/NEW/A*.TXT")) {
      EXPECT_EQ(e->Contents, "old\r\n");
    }
  }
}

}  // namespace
