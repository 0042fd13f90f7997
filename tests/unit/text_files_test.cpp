/*
 * Runs loads and saves of text files through a drive map that puts C: on a temporary host folder,
 * and checks the statuses, the lines and the exact bytes left behind. The fixture starts the open
 * file table and the registry of deferred buffers when they are missing, so the tests can share
 * one process. Input is written by host path and then reached by its DOS name, which ties the two
 * views of a file together. Many cases sit in tables whose row name is printed on a failure. Lists
 * come back through pointers, and the test that asked for one frees it.
 */
#include "lists/text_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "lists/paths.h"
#include "platform/runtime/console.h"
#include "platform/paths/drive_map.h"
#include "platform/io/files.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;


// Lists count from 1, so the loop takes in Count itself. A null list reads as no lines, the same
// as an empty one, so a test that must tell them apart checks the pointer first.
Lines Items(ItemList* l) {
  Lines out;
  if (!l) return out;
  for (int32_t i = 1; i <= l->Count; ++i) out.push_back(GetString(l, i).Str());
  return out;
}

// The caller owns the list and ends it with FreeList, except in AddDeferred, where it goes into
// the registry record.
ItemList* ListOf(const Lines& lines) {
  ItemList* l = nullptr;
  CreateList(l);
  for (const auto& s : lines) AppendString(l, s);
  return l;
}

// Drive C on a fresh folder, the current directory at its root.
class TextFiles : public testing::Test {
 protected:
  // Both starts are guarded by their pointers because the tables outlive a single test.
  // SaveDeferredBuffers leaves DeferredBuffers null, so the next test in the same process gets a
  // new registry here.
  void SetUp() override {
    if (!OpenFileTable) OpenFilesStart();
    if (!DeferredBuffers) TextFilesStart();
    std::string err;
    ASSERT_EQ(DriveMapStart(("C=" + root_).c_str(), err), 0) << err;
    ChangeDir("C:\\");
    ASSERT_EQ(IoResult(), 0);
  }
  void TearDown() override {
    // Expected failures come back as the result of a call, so none may still be pending in
    // InOutRes when the test ends.
    EXPECT_EQ(InOutRes, 0);
  }
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }

  // Loads bytes written to a file and returns the lines.
  Lines Load(const std::string& bytes, TextFileFlags flags, int16_t* status = nullptr) {
    // The host name is in lower case and the DOS name in upper case: the load must find in.txt
    // when asked for IN.TXT.
    Spit(Host("in.txt"), bytes);
    ItemList* l = nullptr;
    int16_t st = LoadTextFile("C:\\IN.TXT", l, flags);
    if (status) *status = st;
    else EXPECT_EQ(st, 0);
    Lines out = Items(l);
    FreeList(l);
    return out;
  }

  // tree_ has to be declared before root_: members are initialised in this order, and root_ takes
  // its path from it.
  TempTree tree_;
  std::string root_ = tree_.Path;
};

// The rows also fix the order of the steps. With trimming before the comment cut, "  ;c" becomes
// ";c", then nothing, and is dropped, while "v ;c" keeps its blank as "v ". With case before
// conversion, A1 becomes 81 in code page 866 and then C1 in 1251; converted first it would be E1,
// a different letter to the 866 case rules.
TEST_F(TextFiles, LoadOptions) {
  const std::string sample = "a\r\n\r\n;x\r\nb;c\r\n";
  const std::string mixed = "  MiXeD \xA1\x81  \r\n";  // "бБ" in code page 866
  struct Row {
    const char* name;
    std::string bytes;
    TextFileFlags flags;
    Lines want;
  } rows[] = {
      {"plain read keeps every line", sample, TfRead, {"a", "", ";x", "b;c"}},
      {"drop empty", sample, TfRead | TfDropEmpty, {"a", ";x", "b;c"}},
      {"cut comment drops emptied lines", sample, TfRead | TfCutComment, {"a", "b"}},
      {"upper", mixed, TfUpper, {"  MIXED \x81\x81  "}},
      {"lower", mixed, TfLower, {"  mixed \xA1\xA1  "}},
      {"upper then lower ends lower", mixed, TfUpper | TfLower, {"  mixed \xA1\xA1  "}},
      {"trim right", mixed, TfTrimRight, {"  MiXeD \xA1\x81"}},
      {"trim left", mixed, TfTrimLeft, {"MiXeD \xA1\x81  "}},
      {"trim both", mixed, TfTrimLeft | TfTrimRight, {"MiXeD \xA1\x81"}},
      {"866 to 1251", "\xA1\x81\r\n", Tf866To1251, {"\xE1\xC1"}},
      {"1251 to 866", "\xE1\xC1\r\n", Tf1251To866, {"\xA1\x81"}},
      {"case acts before conversion", "\xA1\r\n", TfUpper | Tf866To1251, {"\xC1"}},
      {"trim before comment cut", "  ;c\r\nv ;c\r\n", TfTrimLeft | TfCutComment, {"v "}},
      {"no deferred bit changes nothing", sample, TfNoDeferred, {"a", "", ";x", "b;c"}},
  };
  for (const auto& r : rows) EXPECT_EQ(Load(r.bytes, r.flags), r.want) << r.name;
}

TEST_F(TextFiles, LoadLineRules) {
  std::string longLine(300, 'x');
  // The marks show the exact edge: index 254 is the 255th character and the last one kept, index
  // 255 is the first one lost. The rest of the line must not turn up as a line of its own.
  longLine[254] = 'y';
  longLine[255] = 'z';
  std::string lf = "a\nb\n" + std::string(300, 'c');
  struct Row {
    const char* name;
    std::string bytes;
    Lines want;
  } rows[] = {
      {"a long line is cut at 255", longLine + "\r\nnext\r\n", {std::string(254, 'x') + "y", "next"}},
      {"line feeds alone end lines", lf, {"a", "b", std::string(255, 'c')}},
      {"CR LF and LF mixed", "a\r\n\nb\r\n", {"a", "", "b"}},
      {"Ctrl-Z ends the file", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
      {"last line without line end", "a\r\nb", {"a", "b"}},
      {"empty file", "", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(Load(r.bytes, TfRead), r.want) << r.name;
}

TEST_F(TextFiles, LoadFailuresLeaveAnEmptyListOfItsOwn) {
  struct Row {
    const char* name;
    const char* file;
    int16_t status;
  } rows[] = {
      {"missing file", "C:\\MISSING.TXT", -2},
      {"missing directory", "C:\\NODIR\\A.TXT", -3},
      {"empty name", "", 3},
  };
  for (const auto& r : rows) {
    ItemList* l = nullptr;
    EXPECT_EQ(LoadTextFile(r.file, l, TfRead), r.status) << r.name;
    // A failed load still hands over a list, so callers may read Count and must free it.
    ASSERT_NE(l, nullptr) << r.name;
    EXPECT_EQ(l->Count, 0) << r.name;
    FreeList(l);
  }
}

TEST_F(TextFiles, SaveAppendsCreatesOrOverwrites) {
  struct Row {
    const char* name;
    // A C string, so the content ends at the first zero byte. In the row with the Ctrl-Z tail the
    // escape \x00b is one byte, 0B, which makes the text 9 bytes long with no zero in it.
    const char* before;  // nullptr: no file
    Lines lines;
    TextFileFlags flags;
    std::string after;
  } rows[] = {
      {"empty list creates an empty file", nullptr, {}, 0, ""},
      {"creates a missing file", nullptr, {"a", "b"}, 0, "a\r\nb\r\n"},
      {"appends to an existing file", "old\r\n", {"a"}, 0, "old\r\na\r\n"},
      {"append cuts at a final Ctrl-Z", "old\r\n\x1A", {"a"}, 0, "old\r\na\r\n"},
      {"empty list keeps the content", "old\r\n", {}, 0, "old\r\n"},
      {"empty list keeps a Ctrl-Z tail", "old\r\n\x1A\x00bin", {}, 0, std::string("old\r\n\x1A\x00bin", 9)},
      {"lines all dropped keep it too", "old\x1A", {""}, TfDropEmpty, "old\x1A"},
      {"overwrite replaces the content", "old\r\n", {"a"}, TfCreate, "a\r\n"},
  };
  for (const auto& r : rows) {
    // Without this a row would append to the output of the row before it, and the rows with no
    // earlier file would not test creation.
    fs::remove(Host("out.txt"));
    if (r.before) Spit(Host("out.txt"), r.before);
    ItemList* l = ListOf(r.lines);
    EXPECT_EQ(SaveTextFile("C:\\OUT.TXT", l, "", r.flags), 0) << r.name;
    EXPECT_EQ(Slurp(Host("out.txt")), r.after) << r.name;
    EXPECT_EQ(Items(l), r.lines) << r.name << ": the list is not changed";
    FreeList(l);
  }
}

TEST_F(TextFiles, SaveCreatesTheFoldersOfItsPath) {
  ItemList* l = ListOf({});
  EXPECT_EQ(SaveTextFile("C:\\LISTS\\NEW\\A.TXT", l, "", 0), 0);
  EXPECT_TRUE(fs::is_regular_file(Host("lists/new/a.txt")));
  // A relative name gets its folders from the current directory.
  EXPECT_EQ(SaveTextFile("REL\\SUB\\B.TXT", l, "", 0), 0);
  EXPECT_TRUE(fs::is_regular_file(Host("rel/sub/b.txt")));
  EXPECT_EQ(CurrentDir(), std::string_view("C:\\"));
  FreeList(l);
}

// A line is trimmed, gets its prefix, then has its comment cut. With the prefix ";" the line "a"
// becomes ";a" and is cut to nothing, so the file stays empty; with "> " the line ";y" leaves ">
// ", which is not empty and is written. The limit of 255 counts the prefix: 2 characters of "ab"
// leave room for 253.
TEST_F(TextFiles, SaveLineSteps) {
  struct Row {
    const char* name;
    Lines lines;
    const char* prefix;
    TextFileFlags flags;
    std::string after;
  } rows[] = {
      {"prefix after trimming", {"a  ", "  b\t"}, "  ", TfTrimRight | TfTrimLeft, "  a\r\n  b\r\n"},
      {"prefix takes part in the comment cut", {"a", "b"}, ";", TfCutComment, ""},
      {"comment cut after the prefix", {"a;x", ";y"}, "> ", TfCutComment, "> a\r\n> \r\n"},
      {"drop empty", {"a", "", "b"}, "", TfDropEmpty, "a\r\nb\r\n"},
      {"case then conversion", {"\xA1"}, "", TfUpper | Tf866To1251, "\xC1\r\n"},
      {"prefix is converted too", {"x"}, "\xA1", Tf866To1251, "\xE1x\r\n"},
      {"prefixed line cut at 255", {std::string(255, 'x')}, "ab", 0, "ab" + std::string(253, 'x') + "\r\n"},
  };
  for (const auto& r : rows) {
    fs::remove(Host("out.txt"));
    ItemList* l = ListOf(r.lines);
    EXPECT_EQ(SaveTextFile("C:\\OUT.TXT", l, r.prefix, r.flags), 0) << r.name;
    EXPECT_EQ(Slurp(Host("out.txt")), r.after) << r.name;
    FreeList(l);
  }
}

TEST_F(TextFiles, SaveFailures) {
  // A null list is refused before the file is touched, unlike an empty list, which creates the
  // file.
  EXPECT_EQ(SaveTextFile("C:\\OUT.TXT", nullptr, "", 0), 204);
  EXPECT_FALSE(fs::exists(Host("out.txt")));
  Spit(Host("block"), "x");
  ItemList* l = ListOf({"a"});
  EXPECT_EQ(SaveTextFile("C:\\BLOCK\\A.TXT", l, "", 0), -3);
  FreeList(l);

  // A write failing in the middle is the save's result, with the file as before.
  Spit(Host("out.txt"), "old\r\n");
  // 4000 lines of 60 characters and a line end make 248,000 bytes, well past the limit of 100,000
  // set below.
  Lines many(4000, std::string(60, 'x'));
  l = ListOf(many);
  // The limit is set in a child process, so the test process keeps its own. With SIGXFSZ ignored,
  // a write past the limit fails with an error instead of killing the child. The save's -101 is
  // negated because an exit code cannot be negative.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = 100000;
        setrlimit(RLIMIT_FSIZE, &rl);
        _exit(-SaveTextFile("C:\\OUT.TXT", l, "", 0));
      },
      testing::ExitedWithCode(101), "");
  EXPECT_EQ(Slurp(Host("out.txt")), "old\r\n");
  FreeList(l);
}

// Lists of more than 65,535 lines are loaded and saved whole.
TEST_F(TextFiles, MoreThan65535LinesGoBothWays) {
  // A count kept in 16 bits would wrap to 70000 - 65536 = 4464, which the checks of Count and of
  // the last line would show.
  constexpr int n = 70000;
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += std::to_string(i) + "\r\n";
  Spit(Host("big.txt"), bytes);
  ItemList* l = nullptr;
  ASSERT_EQ(LoadTextFile("C:\\BIG.TXT", l, TfRead), 0);
  ASSERT_EQ(l->Count, n);
  EXPECT_EQ(GetString(l, n), std::string_view("70000"));
  ASSERT_EQ(SaveTextFile("C:\\COPY.TXT", l, "", 0), 0);
  EXPECT_EQ(Slurp(Host("copy.txt")), bytes);
  FreeList(l);
}

// Puts a record for name into the registry, holding lines.
void AddDeferred(const std::string& name, const Lines& lines, bool changed) {
  DeferredBuffer rec{};
  rec.FileName = std::string_view(name);
  rec.Lines = ListOf(lines);
  rec.Flags = 0;
  rec.Changed = changed;
  // The registry takes the bytes of the local record, its Lines pointer included, so the list is
  // not freed here.
  AppendCopy(DeferredBuffers, &rec, sizeof(rec));
}

TEST_F(TextFiles, DeferredBuffersStandInForTheirFilesUntilExit) {
  ASSERT_EQ(DeferredBuffers->Count, 0);
  AddDeferred("C:\\BUF.TXT", {"held"}, false);
  AddDeferred("C:\\UNCHANGED.TXT", {"never written"}, false);
  AddDeferred("C:\\BLOCK\\FAIL.TXT", {"x"}, true);
  // With a plain file named block, the folder C:\BLOCK cannot exist, so writing the third record
  // has to fail.
  Spit(Host("block"), "x");

  // A load of the name, in any case, takes a copy of the buffer.
  ItemList* l = nullptr;
  EXPECT_EQ(LoadTextFile("c:\\buf.txt", l, TfRead), 0);
  EXPECT_EQ(Items(l), (Lines{"held"}));
  FreeList(l);
  // Without consulting the registry the file is read, and is missing.
  EXPECT_EQ(LoadTextFile("C:\\BUF.TXT", l, TfRead | TfNoDeferred), -2);
  FreeList(l);

  // A save replaces the buffered lines and leaves the file alone.
  ItemList* fresh = ListOf({"one", "two"});
  EXPECT_EQ(SaveTextFile("C:\\Buf.txt", fresh, "", 0), 0);
  FreeList(fresh);
  EXPECT_FALSE(fs::exists(Host("buf.txt")));
  DeferredBuffer* rec = FindDeferredBuffer("c:\\BUF.TXT");
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->Changed);
  EXPECT_EQ(Items(rec->Lines), (Lines{"one", "two"}));

  testing::internal::CaptureStderr();
  SaveDeferredBuffers();
  // Console output must be flushed before the capture ends, or the message could be missing from
  // it.
  ConsoleFlush();
  std::string console = testing::internal::GetCapturedStderr();
  // The registry is gone after the final save, and a lookup without one finds nothing. Only the
  // changed records were tried: the unchanged one made no file and no message.
  EXPECT_EQ(DeferredBuffers, nullptr);
  EXPECT_EQ(Slurp(Host("buf.txt")), "one\r\ntwo\r\n");
  EXPECT_FALSE(fs::exists(Host("unchanged.txt")));
  EXPECT_EQ(console, "\r\nОшибка #-3 при сохранении файла C:\\BLOCK\\FAIL.TXT!\r\n");
  EXPECT_EQ(FindDeferredBuffer("C:\\BUF.TXT"), nullptr);
}

}  // namespace
