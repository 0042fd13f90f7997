#include "lists/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "file_bytes.h"
#include "lists/open_files.h"
#include "platform/paths/drive_map.h"
#include "platform/io/files.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

TEST(PathParts, SplitChangeAndBackslash) {
  struct Row {
    const char* name;
    std::string got;
    std::string want;
  } rows[] = {
      {"dir with backslash", DirPart("C:\\LISTS\\A.TXT").Str(), "C:\\LISTS\\"},
      {"dir of a bare name", DirPart("A.TXT").Str(), ""},
      {"dir of drive and name", DirPart("C:A.TXT").Str(), "C:"},
      {"dir cut to 67", DirPart("C:\\" + std::string(70, 'D') + "\\A").Str(), "C:\\" + std::string(64, 'D')},
      {"name cut to 8", NamePart("C:\\X\\VERYLONGNAME.TXT").Str(), "VERYLONG"},
      {"dot in the directory", NamePart("C:\\X.Y\\NAME").Str(), "NAME"},
      {"name and ext from first dot", NameExtPart("ARCHIVE.TAR.GZ").Str(), "ARCHIVE.TAR"},
      {"name and ext", NameExtPart("C:\\BIN\\SCAN.EXE").Str(), "SCAN.EXE"},
      {"ext without dot", ChangeExt("C:\\BIN\\SCAN.EXE", "err").Str(), "C:\\BIN\\SCAN.err"},
      {"ext with dot", ChangeExt("C:\\BIN\\SCAN.EXE", ".skp").Str(), "C:\\BIN\\SCAN.skp"},
      {"empty ext", ChangeExt("README", "").Str(), "README."},
      {"long ext cut", ChangeExt("A.B", "toolong").Str(), "A.too"},
      {"backslash of empty", AddBackslash("").Str(), ""},
      {"backslash after colon", AddBackslash("C:").Str(), "C:\\"},
      {"backslash kept", AddBackslash("C:\\").Str(), "C:\\"},
      {"backslash added", AddBackslash("C:\\X").Str(), "C:\\X\\"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}


// Drive C (and D) on fresh folders; the current directory starts at C:\.
class OnDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (!OpenFileTable) OpenFilesStart();
    std::string err;
    ASSERT_EQ(DriveMapStart(("C=" + root_ + ";D=" + droot_).c_str(), err), 0) << err;
    ChangeDir("C:\\");
    ASSERT_EQ(IoResult(), 0);
    tableCount_ = OpenFileTable->Count;
  }
  void TearDown() override {
    EXPECT_EQ(OpenFileTable->Count, tableCount_) << "a record was left in the table";
  }
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  bool IsDir(const std::string& rel) const { return fs::is_directory(Host(rel)); }

  // Declared ahead of root_ and droot_, whose initial values read these Paths; members are
  // initialized in the order of declaration.
  TempTree c_, d_;
  std::string root_ = c_.Path, droot_ = d_.Path;
  int32_t tableCount_ = 0;
};

TEST_F(OnDisk, ChangeDirDropsTheTrailingBackslashButNotAtTheRoot) {
  fs::create_directory(Host("lists"));
  ChangeDir("C:\\LISTS\\");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(CurrentDir(), std::string_view("C:\\LISTS\\"));
  ChangeDir("C:");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(CurrentDir(), std::string_view("C:\\LISTS\\"));
  ChangeDir("C:\\");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(CurrentDir(), std::string_view("C:\\"));
  ChangeDir("C:\\NONE");
  EXPECT_NE(IoResult(), 0);
}

TEST_F(OnDisk, MakePathCreatesNestedFoldersAndRestoresTheCurrentDir) {
  fs::create_directory(Host("work"));
  struct Row {
    const char* name;
    const char* path;
    const char* made;
  } rows[] = {
      {"absolute with trailing backslash", "C:\\LISTS\\NEW\\", "lists/new"},
      {"relative two levels", "LISTS\\NEW", "work/lists/new"},
      {"relative three levels", "A\\B\\C", "work/a/b/c"},
      {"from the root of the drive", "\\TOP\\SUB", "top/sub"},
      {"drive and relative", "C:REL\\SUB", "work/rel/sub"},
      {"existing prefix", "C:\\LISTS\\OTHER", "lists/other"},
  };
  for (const auto& r : rows) {
    // Every row starts from C:\WORK, since the relative ones depend on it. The folders pile up
    // from row to row: the last row finds lists already made by the first.
    ChangeDir("C:\\WORK");
    ASSERT_EQ(IoResult(), 0);
    MakePath(r.path);
    EXPECT_EQ(InOutRes, 0) << r.name;
    EXPECT_TRUE(IsDir(r.made)) << r.name;
    EXPECT_EQ(CurrentDir(), std::string_view("C:\\WORK\\")) << r.name;
  }
}

TEST_F(OnDisk, MakePathOnAnotherDriveLeavesBothCurrentDirsAlone) {
  fs::create_directory(droot_ + "/work");
  ChangeDir("D:\\WORK");
  ASSERT_EQ(IoResult(), 0);
  ChangeDir("C:\\");
  // No backslash follows D:, so the path counts from D's own current directory, WORK, while C
  // stays the current drive.
  MakePath("D:NEW\\SUB");
  EXPECT_TRUE(fs::is_directory(droot_ + "/work/new/sub"));
  EXPECT_EQ(CurrentDir(), std::string_view("C:\\"));
  ChangeDir("D:");
  EXPECT_EQ(CurrentDir(), std::string_view("D:\\WORK\\"));
}

// A working folder can lie deeper than the 67 characters a directory text
// holds; MakePath must still leave it current, or the next relative name
// (the next list, the next folder to scan) is taken from the wrong place.
TEST_F(OnDisk, MakePathKeepsACurrentDirLongerThanADirectoryText) {
  std::string deep;
  for (int i = 0; i < 8; ++i) deep += (i ? "/" : "") + std::string("dddddddd");
  fs::create_directories(Host(deep + "/out"));
  fs::create_directory(Host("lists"));
  for (int i = 0; i < 8; ++i) {
    ChangeDir("DDDDDDDD");
    ASSERT_EQ(IoResult(), 0);
  }
  ASSERT_EQ(CurrentDir().Length(), 67);
  struct Row {
    const char* name;
    const char* path;
    std::string made;
  } rows[] = {
      {"existing relative folder", "OUT", deep + "/out"},
      {"new relative folders", "NEW\\SUB\\", deep + "/new/sub"},
      {"absolute folder", "C:\\LISTS\\DAY", "lists/day"},
  };
  for (const auto& r : rows) {
    MakePath(r.path);
    EXPECT_EQ(InOutRes, 0) << r.name;
    EXPECT_TRUE(IsDir(r.made)) << r.name;
    DosFile f;
    // A bare name shows where the current directory really is; its text, being cut, could not. The
    // file is removed again so that the next row can't pass on this row's leftover.
    ASSERT_EQ(OpenFile(f, 0, "HERE.TXT", TfText | TfCreate), 0) << r.name;
    EXPECT_EQ(CloseFile(f), 0);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_TRUE(fs::exists(Host(deep + "/here.txt"))) << r.name;
    fs::remove(Host(deep + "/here.txt"));
  }
}

TEST_F(OnDisk, BlockedMakePathReportsNothingAndTheOpenFails) {
  Spit(Host("block"), "x");
  MakePath("C:\\BLOCK\\SUB");
  EXPECT_EQ(InOutRes, 0);
  EXPECT_EQ(CurrentDir(), std::string_view("C:\\"));
  DosFile f;
  // A folder can't be made beneath a file, and MakePath stays silent about it, so the failure
  // surfaces here as 3, path not found.
  EXPECT_EQ(OpenFile(f, 0, "C:\\BLOCK\\SUB\\A.TXT", TfText | TfAppend | TfMakePath), 3);
  EXPECT_EQ(Slurp(Host("block")), "x");
}

TEST_F(OnDisk, AppendOpenCreatesAMissingFileAndRecordsIt) {
  DosFile f;
  ASSERT_EQ(OpenFile(f, 512, "C:\\NEW.TXT", TfText | TfAppend), 0);
  ASSERT_EQ(OpenFileTable->Count, tableCount_ + 1);
  // Items count from 1, so Count itself is the number of the newest record.
  auto* rec = static_cast<OpenFileRecord*>(GetItem(OpenFileTable, OpenFileTable->Count));
  EXPECT_EQ(rec->Handle, uint16_t(f.Handle));
  EXPECT_EQ(rec->OpenFlags, TextFileFlags(TfText | TfAppend));
  EXPECT_EQ(rec->OpenName, std::string_view("C:\\NEW.TXT"));
  EXPECT_NE(rec->IoBuffer, nullptr);
  EXPECT_EQ(rec->IoBufferSize, 512);
  DosWriteLine(f, "line");
  EXPECT_EQ(CloseFile(f), 0);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Slurp(Host("new.txt")), "line\r\n");
}

TEST_F(OnDisk, AppendOpenAddsToAnExistingFile) {
  // The closing 0x1A is the old DOS end-of-text mark. An append has to write over it, or the new
  // line would lie behind the mark.
  Spit(Host("old.txt"), "old\r\n\x1A");
  DosFile f;
  ASSERT_EQ(OpenFile(f, 0, "C:\\OLD.TXT", TfText | TfAppend), 0);
  DosWriteLine(f, "new");
  EXPECT_EQ(CloseFile(f), 0);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Slurp(Host("old.txt")), "old\r\nnew\r\n");
}

TEST_F(OnDisk, CreateOpenCutsAnExistingFile) {
  Spit(Host("old.txt"), "old\r\n");
  DosFile f;
  ASSERT_EQ(OpenFile(f, 0, "C:\\OLD.TXT", TfText | TfCreate), 0);
  DosWriteLine(f, "new");
  EXPECT_EQ(CloseFile(f), 0);
  EXPECT_EQ(Slurp(Host("old.txt")), "new\r\n");
}

TEST_F(OnDisk, ReadOpenOfAMissingFileRecordsNothing) {
  DosFile f;
  EXPECT_EQ(OpenFile(f, 10240, "C:\\MISSING.TXT", TfText | TfRead), 2);
  EXPECT_EQ(OpenFileTable->Count, tableCount_);
  EXPECT_EQ(f.Buf, nullptr) << "the released buffer stays with the file variable";
  EXPECT_EQ(CloseFile(f), 0);
}

TEST_F(OnDisk, TwoOpenFilesCloseInAnyOrder) {
  Spit(Host("in.txt"), "one\r\ntwo\r\n");
  DosFile in, out;
  ASSERT_EQ(OpenFile(in, 10240, "C:\\IN.TXT", TfText | TfRead), 0);
  ASSERT_EQ(OpenFile(out, 0, "C:\\OUT.TXT", TfText | TfAppend), 0);
  EXPECT_EQ(OpenFileTable->Count, tableCount_ + 2);
  DosWriteLine(out, DosReadLine(in));
  EXPECT_EQ(CloseFile(in), 0);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(OpenFileTable->Count, tableCount_ + 1);
  DosWriteLine(out, "end");
  EXPECT_EQ(CloseFile(out), 0);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Slurp(Host("out.txt")), "one\r\nend\r\n");
}

TEST_F(OnDisk, CloseWithAPendingErrorLeavesTheFileOpen) {
  DosFile f;
  ASSERT_EQ(OpenFile(f, 0, "C:\\P.TXT", TfText | TfCreate), 0);
  InOutRes = 101;
  // A pending error is handed back and the close isn't carried out: the record stays and the file
  // takes more text. That first call also uses up the error, as the second one succeeds.
  EXPECT_EQ(CloseFile(f), 101);
  EXPECT_EQ(OpenFileTable->Count, tableCount_ + 1);
  DosWriteLine(f, "still open");
  EXPECT_EQ(CloseFile(f), 0);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Slurp(Host("p.txt")), "still open\r\n");
}

TEST_F(OnDisk, ANoOpenWordRecordsABoundClosedFile) {
  // Neither read, append nor create: nothing is opened, status 0.
  DosFile f;
  EXPECT_EQ(OpenFile(f, 0, "C:\\NONE.TXT", TfText), 0);
  EXPECT_EQ(f.State, FileClosed);
  EXPECT_EQ(OpenFileTable->Count, tableCount_ + 1);
  // Takes the record out again, as TearDown demands; the statuses are dropped because no file was
  // opened.
  CloseFile(f);
  IoResult();
  EXPECT_FALSE(fs::exists(Host("none.txt")));
}

// An existing list that may be written but not read must keep its lines:
// only a missing file is created by an append open. Root reads anything,
// so the open runs in a child as an ordinary user.
TEST_F(OnDisk, AppendOpenNeverCutsAFileItCannotRead) {
  Spit(Host("wo.txt"), "keep\r\n");
  ASSERT_EQ(chmod(Host("wo.txt").c_str(), 0200), 0);
  // Anyone may create files in the folder, so the folder doesn't stand in the way and the file's
  // own mode decides.
  ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so it runs neither the fixture's cleanup nor the rest of the
  // tests.
  if (pid == 0) {
    if (geteuid() == 0) {
      // The order matters: giving the file away and changing the group both need root, which
      // setuid gives up.
      if (chown(Host("wo.txt").c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    }
    DosFile f;
    int16_t status = OpenFile(f, 0, "C:\\WO.TXT", TfText | TfAppend);
    _exit(status == 5 && OpenFileTable->Count == tableCount_ ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 0);
  // Without read permission for the owner, an ordinary user couldn't read the file back here.
  chmod(Host("wo.txt").c_str(), 0600);
  EXPECT_EQ(Slurp(Host("wo.txt")), "keep\r\n");
}

}  // namespace
