// Text and untyped files: DOS line rules, the append cut at Ctrl-Z, the
// pending error, host errors as DOS codes, and the standard streams.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/console.h"
#include "platform/paths/drive_map.h"
#include "platform/io/files.h"
#include "platform/runtime/host_errors.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/signals.h"
#include "platform/runtime/vectors.h"
#include "signal_later.h"
#include "support/temp_tree.h"

namespace {

class Files : public testing::Test {
 protected:
  TempTree Tree;
  // Copied from Tree, so it has to stay declared after it: members are initialised in the order
  // they are declared.
  std::string Root = Tree.Path;

  void SetUp() override {
    std::string error;
    ASSERT_EQ(DriveMapStart(("C=" + Root).c_str(), error), 0) << error;
    // Both are globals that outlive a test. A pending error or a FileMode of 0 left by one test
    // would change what the next one sees.
    InOutRes = 0;
    FileMode = 2;
  }

  // Takes a host name, lower case and with forward slashes. Binary mode keeps CR, LF and Ctrl-Z as
  // given, and the temporary stream is closed at the end of the statement, so the next call finds
  // the whole file.
  void Put(const std::string& rel, const std::string& bytes) {
    std::ofstream(Root + "/" + rel, std::ios::binary) << bytes;
  }
  // A missing file gives an empty string too, so an empty result alone does not prove that the
  // file exists.
  std::string Get(const std::string& rel) {
    std::ifstream in(Root + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Reads every line of a file the way the loads do.
  std::vector<std::string> ReadAll(const std::string& dosName, char* buf = nullptr, uint16_t size = 0) {
    std::vector<std::string> lines;
    DosFile f;
    DosAssign(f, dosName, true);
    // The caller's buffer goes in after the assign and before the reset. With a null buf the file
    // keeps the layer's own buffer.
    if (buf) DosSetTextBuf(f, buf, size);
    DosReset(f, 0);
    EXPECT_EQ(IoResult(), 0) << dosName;
    while (!DosEof(f)) lines.push_back(DosReadLine(f).Str());
    // DosEof is also true while an error is pending, so a failed read would end the loop like a
    // normal end of file. This check tells the two apart.
    EXPECT_EQ(IoResult(), 0);
    DosClose(f);
    EXPECT_EQ(IoResult(), 0);
    return lines;
  }
};

struct ReadRow {
  const char* Name;
  std::string Content;
  std::vector<std::string> Lines;
};

TEST_F(Files, ReadsLinesTheDosWay) {
  // A line holds at most 255 characters. Of these 300 the last 45 are dropped, and reading goes on
  // after the line end behind them, not at character 256.
  const std::string a300(300, 'a');
  // CR LF counts as one line end, and a lone CR or LF as one each. So "a\r\r\nb" is "a", an empty
  // line and "b": the first CR ends "a", the CR LF pair ends the empty line. The literal is split
  // after \x1A where a "c" follows, because the compiler would read that letter as one more hex
  // digit.
  const ReadRow rows[] = {
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"last line without line end", "one\r\ntwo", {"one", "two"}},
      {"empty file", "", {}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"LF alone ends a line", "x\ny\n\nz\n", {"x", "y", "", "z"}},
      {"CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"CR LF then LF is a line and an empty one", "a\r\n\nb", {"a", "", "b"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"300 characters then LF", a300 + "\nnext\n", {a300.substr(0, 255), "next"}},
      {"300 characters keep 255, next line follows", a300 + "\r\nnext\r\n", {a300.substr(0, 255), "next"}},
      {"Ctrl-Z in the middle ends the file", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
      {"Ctrl-Z at a line start", "a\r\n\x1A\r\nb", {"a"}},
      {"Ctrl-Z inside a skipped long tail", a300 + "\x1A" "rest\r\n", {a300.substr(0, 255)}},
  };
  for (const ReadRow& row : rows) {
    Put("in.txt", row.Content);
    EXPECT_EQ(ReadAll("C:\\IN.TXT"), row.Lines) << row.Name << " (layer's buffer)";
    // A tiny caller's buffer puts every line end across a refill.
    char small[7];
    // With full refills of 7 bytes, the row of 300 characters and CR LF has its CR at offset 300,
    // the last byte of the 43rd fill, and its LF first in the 44th. The reader must remember the
    // CR across the refill or it would report an extra empty line.
    EXPECT_EQ(ReadAll("C:\\IN.TXT", small, sizeof small), row.Lines) << row.Name << " (7-byte buffer)";
  }
}

TEST_F(Files, RewriteCreatesALowerCaseNameAndWritesCrLf) {
  DosFile f;
  DosAssign(f, "C:\\OUT.TXT", true);
  DosRewrite(f, 0);
  ASSERT_EQ(IoResult(), 0);
  DosWriteLine(f, "a");
  DosWriteLine(f, "");
  DosWriteLine(f, "\x8F");  // code page 866 goes out untranslated
  DosClose(f);
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(Get("out.txt"), "a\r\n\r\n\x8F\r\n");
  // The new name is found at once, and a second rewrite cuts the file.
  EXPECT_EQ(ReadAll("C:\\OUT.TXT"), (std::vector<std::string>{"a", "", "\x8F"}));
  // The name stays assigned after a close, so the same variable can be opened again without
  // another DosAssign.
  DosRewrite(f, 0);
  DosClose(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Get("out.txt"), "");
}

TEST_F(Files, ManyLinesThroughTheLayersBuffer) {
  DosFile f;
  DosAssign(f, "C:\\BIG.TXT", true);
  DosRewrite(f, 0);
  std::string expect;
  // The lines come to 228,890 bytes with their line ends, more than the buffer holds, so it is
  // written out in the middle of the run. A block lost, doubled or out of order there shows up in
  // the comparison with expect.
  for (int i = 0; i < 20000; i++) {
    std::string line = "line " + std::to_string(i);
    DosWriteLine(f, line);
    expect += line + "\r\n";
  }
  DosClose(f);
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(Get("big.txt"), expect);
}

// Before is the file as found, After what it holds once the single line "new" has been appended
// and the file closed.
struct AppendRow {
  const char* Name;
  std::string Before;
  std::string After;
};

TEST_F(Files, AppendCutsAtACtrlZInTheLast128BytesAndStartsOnAFreshLine) {
  // The string is 202 bytes long with its Ctrl-Z at offset 1, while the last 128 bytes start at
  // offset 74. The Ctrl-Z is therefore kept as data, and as the file does not end in a line end, a
  // CR LF goes in before "new".
  const std::string far = "A\x1A" + std::string(200, 'b');
  const AppendRow rows[] = {
      {"no Ctrl-Z", "old\r\n", "old\r\nnew\r\n"},
      {"Ctrl-Z at the end", "old\r\n\x1A", "old\r\nnew\r\n"},
      {"first Ctrl-Z of the tail wins", "old\r\n\x1Ax\x1Ay", "old\r\nnew\r\n"},
      {"Ctrl-Z before the last 128 bytes stays", far, far + "\r\nnew\r\n"},
      {"empty file", "", "new\r\n"},
      {"a line cut by a kill", "old\r\nC:\\HAL", "old\r\nC:\\HAL\r\nnew\r\n"},
      {"a line cut before the Ctrl-Z", "old\r\nha\x1Azz", "old\r\nha\r\nnew\r\n"},
      {"a CR alone ends a line", "old\r", "old\rnew\r\n"},
      {"an LF alone ends one too", "old\n", "old\nnew\r\n"},
      {"one byte", "x", "x\r\nnew\r\n"},
  };
  for (const AppendRow& row : rows) {
    Put("log.txt", row.Before);
    DosFile f;
    DosAssign(f, "C:\\LOG.TXT", true);
    // The cut comes first and the check for a fresh line second. In "old\r\nha\x1Azz" the cut at
    // offset 7 leaves "old\r\nha", which now ends in the middle of a line and gets a CR LF. An
    // empty file gets none.
    DosAppend(f);
    ASSERT_EQ(IoResult(), 0) << row.Name;
    DosWriteLine(f, "new");
    DosClose(f);
    EXPECT_EQ(IoResult(), 0) << row.Name;
    EXPECT_EQ(Get("log.txt"), row.After) << row.Name;
  }
}

TEST_F(Files, APendingErrorStopsReadsAndWritesUntilRead) {
  Put("in.txt", "one\r\ntwo\r\n");
  DosFile in, out;
  DosAssign(in, "C:\\IN.TXT", true);
  DosReset(in, 0);
  DosAssign(out, "C:\\OUT.TXT", true);
  DosRewrite(out, 0);
  ASSERT_EQ(IoResult(), 0);
  // Set by hand to stand for an earlier failure. Both files were opened before it, so only the
  // calls below meet the pending error.
  InOutRes = 100;
  // True although two lines are left, so that a loop reading until the end of file stops on an
  // error and does not spin.
  EXPECT_TRUE(DosEof(in));
  EXPECT_EQ(DosReadLine(in), "");
  DosWriteLine(out, "lost");
  EXPECT_EQ(IoResult(), 100);
  // IoResult hands the code over once and clears it, which is what lets the calls below work
  // again.
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(DosEof(in));
  EXPECT_EQ(DosReadLine(in), "one") << "nothing was consumed while the error was pending";
  DosWriteLine(out, "kept");
  DosClose(in);
  DosClose(out);
  EXPECT_EQ(IoResult(), 0);
  // "lost" was dropped for good and not held back in the buffer.
  EXPECT_EQ(Get("out.txt"), "kept\r\n");
}

TEST_F(Files, WrongDirectionAndClosedFiles) {
  Put("in.txt", "x\r\n");
  DosFile f;
  DosAssign(f, "C:\\IN.TXT", true);
  DosWriteLine(f, "x");
  EXPECT_EQ(IoResult(), 103) << "write to a file never opened";
  DosClose(f);
  EXPECT_EQ(IoResult(), 103) << "close of a file never opened";
  DosReset(f, 0);
  DosWriteLine(f, "x");
  EXPECT_EQ(IoResult(), 105) << "write to a file open for input";
  DosClose(f);
  // The rewrite turns the same variable from input to output and needs no new assign.
  DosRewrite(f, 0);
  DosReadLine(f);
  EXPECT_EQ(IoResult(), 104) << "read from a file open for output";
  DosClose(f);
  EXPECT_EQ(IoResult(), 0);
}

// One open of Path in the manner of How, and the code IoResult must then give, 0 for success.
struct OpenRow {
  const char* Name;
  const char* Path;
  char How;  // r reset, w rewrite, a append, u untyped reset
  int16_t Code;
};

TEST_F(Files, HostErrorsBecomeDosCodes) {
  // The rows need both a real directory and a file in it: C:\SUB\X.TXT\A.TXT runs through a file,
  // and must give 3 just as a missing directory does.
  mkdir((Root + "/sub").c_str(), 0777);
  Put("sub/x.txt", "x");
  const OpenRow rows[] = {
      {"missing file", "C:\\NONE.TXT", 'r', 2},
      {"missing file appended", "C:\\NONE.TXT", 'a', 2},
      {"missing untyped file", "C:\\NONE.DAT", 'u', 2},
      {"missing directory on the way", "C:\\NODIR\\A.TXT", 'r', 3},
      {"created in a missing directory", "C:\\NODIR\\A.TXT", 'w', 3},
      {"a file used as a directory", "C:\\SUB\\X.TXT\\A.TXT", 'r', 3},
      {"drive not mapped", "Q:\\A.TXT", 'r', 3},
      {"directory read as a file", "C:\\SUB", 'r', 5},
      {"directory created over", "C:\\SUB", 'w', 5},
      {"directory appended to", "C:\\SUB", 'a', 5},
      {"directory as untyped file", "C:\\SUB", 'u', 5},
      {"existing file", "C:\\SUB\\X.TXT", 'r', 0},
  };
  for (const OpenRow& row : rows) {
    DosFile f;
    DosAssign(f, row.Path, row.How != 'u');
    switch (row.How) {
      case 'r': DosReset(f, 0); break;
      case 'u': DosReset(f, 1); break;
      case 'w': DosRewrite(f, 0); break;
      case 'a': DosAppend(f); break;
    }
    EXPECT_EQ(IoResult(), row.Code) << row.Name;
    // Only an open that worked may be closed here, since closing a file that is not open raises
    // 103.
    if (f.State != FileClosed) DosClose(f);
    IoResult();
  }
}

TEST_F(Files, HandlesAreDosNumbersNotHostOnes) {
  // Host descriptors taken first: a handle that passed one through would show it.
  int held[12];
  // With 0 to 2 in use and twelve more taken, the host's next descriptor is 15 or higher, well
  // away from the 5 to 7 expected below.
  for (int& fd : held) fd = open("/dev/null", O_RDONLY);
  Put("a.txt", "a");
  DosFile in, out, files[3];
  // An empty name means a standard stream, and the open decides which: reset takes standard input,
  // handle 0, and rewrite takes standard output, handle 1.
  DosAssign(in, "", true);
  DosReset(in, 0);
  DosAssign(out, "", true);
  DosRewrite(out, 0);
  EXPECT_EQ(in.Handle, 0);
  EXPECT_EQ(out.Handle, 1);
  for (DosFile& f : files) {
    DosAssign(f, "C:\\A.TXT", true);
    DosReset(f, 0);
  }
  ASSERT_EQ(IoResult(), 0);
  // DOS starts a program with handles 0 to 4 already open, so the first file on disk gets 5.
  EXPECT_EQ(files[0].Handle, 5);
  EXPECT_EQ(files[1].Handle, 6);
  EXPECT_EQ(files[2].Handle, 7);
  // Closing the middle one leaves a gap at 6 below the 7 still in use, so reuse of the lowest
  // number can be told from simply counting on.
  DosClose(files[1]);
  EXPECT_EQ(files[1].Handle, -1);
  DosReset(files[1], 0);
  EXPECT_EQ(files[1].Handle, 6) << "the lowest free handle is given again";
  EXPECT_EQ(DosReadLine(files[1]).Str(), "a");
  for (DosFile& f : files) DosClose(f);
  DosClose(in);
  DosClose(out);
  EXPECT_EQ(IoResult(), 0);
  for (int fd : held) close(fd);
}

TEST(HostErrors, StatusesBecomeDosCodes) {
  // Read and Write are the codes expected with a fallback of 100 and of 101. Where they differ,
  // the status has no DOS code of its own and the fallback comes through. A full disk has one, so
  // it is 101 even with the fallback for reads.
  struct Row {
    const char* Name;
    HostStatus Status;
    int16_t Read, Write;
  } rows[] = {
      {"ok", HostStatus::Ok, 0, 0},
      {"missing", HostStatus::NotFound, 2, 2},
      {"missing on the way", HostStatus::PathNotFound, 3, 3},
      {"no handles", HostStatus::NoHandles, 4, 4},
      {"denied", HostStatus::Denied, 5, 5},
      {"a folder", HostStatus::IsFolder, 5, 5},
      {"disk full", HostStatus::DiskFull, 101, 101},
      {"size limit", HostStatus::TooLarge, 100, 101},
      {"closed pipe", HostStatus::ClosedPipe, 100, 101},
      {"a link", HostStatus::IsLink, 100, 101},
      {"no locks", HostStatus::NoLocks, 100, 101},
      {"read failed", HostStatus::ReadFailed, 100, 101},
      {"anything else", HostStatus::Failed, 100, 101},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(DosCodeOf(row.Status, 100), row.Read);
    EXPECT_EQ(DosCodeOf(row.Status, 101), row.Write);
  }
}

TEST_F(Files, FileModeDecidesHowUntypedFilesOpen) {
  // Permission bits do not bind root, so the open expected to fail with 5 would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  Put("ro.dat", "data");
  chmod((Root + "/ro.dat").c_str(), 0444);
  DosFile f;
  DosAssign(f, "C:\\RO.DAT", false);
  DosReset(f, 1);
  EXPECT_EQ(IoResult(), 5) << "read-write open of a read-only file";
  // FileMode is looked at on each reset, so the change counts without a new assign: 2 asks for
  // reading and writing, 0 for reading only.
  FileMode = 0;
  DosReset(f, 1);
  EXPECT_EQ(IoResult(), 0);
  DosClose(f);
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(Files, UntypedFilesOpenAndReportTheirEnd) {
  Put("data.bin", "abc");
  DosFile f;
  DosAssign(f, "C:\\DATA.BIN", false);
  DosReset(f, 1);
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(f.State, FileInOut);
  EXPECT_FALSE(DosEof(f));
  DosClose(f);
  DosRewrite(f, 128);
  ASSERT_EQ(IoResult(), 0);
  EXPECT_TRUE(DosEof(f)) << "a rewritten file is empty";
  DosClose(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Get("data.bin"), "");
}

TEST_F(Files, TooManyOpenFilesIs4) {
  Put("x.txt", "x");
  // The body runs in a child process, so the lowered limit and the files it leaves open end with
  // it. The child's exit status carries the DOS code back.
  EXPECT_EXIT(
      {
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = 16;
        setrlimit(RLIMIT_NOFILE, &rl);
        static DosFile files[64];
        int16_t code = 0;
        for (DosFile& f : files) {
          // The files stay open on purpose. With at most 16 host descriptors the 64 opens cannot
          // all succeed, and the first failure ends the loop. An exit code of 0 would mean that
          // none failed.
          DosAssign(f, "C:\\X.TXT", true);
          DosReset(f, 0);
          code = IoResult();
          if (code != 0) break;
        }
        _exit(code);
      },
      testing::ExitedWithCode(4), "");
}

TEST_F(Files, FullDiskIs101) {
  // The device /dev/full can be opened like a file but fails writes with a full disk, so the error
  // comes from writing and not from the open.
  if (symlink("/dev/full", (Root + "/full").c_str()) != 0) GTEST_SKIP() << "no symlink to /dev/full";
  DosFile f;
  DosAssign(f, "C:\\FULL", true);
  DosRewrite(f, 0);
  ASSERT_EQ(IoResult(), 0);
  DosWriteLine(f, "does not fit");
  DosClose(f);
  EXPECT_EQ(IoResult(), 101) << "the close writes the buffer out";
  // A write that fills the buffer meets the full disk before the close.
  DosAppend(f);
  ASSERT_EQ(IoResult(), 0);
  std::string line(200, 'x');
  // InOutRes is looked at directly because IoResult would clear it. The loop stops at the first
  // failed write; its bound of 1000 lines, 202,000 bytes, keeps it from running on if none fails.
  for (int i = 0; i < 1000 && InOutRes == 0; i++) DosWriteLine(f, line);
  EXPECT_EQ(IoResult(), 101);
  DosClose(f);
  IoResult();
}

// Leaves a mark that the exit procedure ran. The death test looks for the text on the child's
// standard error.
void SayBye() { ConsoleOut("exit procedure ran"); }

TEST_F(Files, ABlockedOpenIsASafePoint) {
  // A FIFO's open waits for the other end; termination must still end the program.
  ASSERT_EQ(mkfifo((Root + "/pipe").c_str(), 0666), 0);
  for (char how : {'r', 'w'}) {
    // Nobody holds the other end, so either open blocks. SIGTERM comes from another process and
    // can arrive during that wait. Exit code 1 would mean that the open returned to its caller,
    // where the program should have ended with 255.
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          alarm(5);  // without the safe point: killed here instead of hanging
          SignalFromChild(SIGTERM);
          ExitProcSlot = SayBye;
          DosFile f;
          DosAssign(f, "C:\\PIPE", true);
          if (how == 'r')
            DosReset(f, 0);
          else
            DosRewrite(f, 0);
          _exit(1);
        },
        testing::ExitedWithCode(255), "exit procedure ran")
        << how;
  }
}

// Sends SIGINT to the caller every 100 ms while it runs (a few seconds at
// most), from a child of its own: a press that comes just before a wait
// begins is not the wait's, so the next one must end it.
void PressCtrlCAgainAndAgain() { SignalFromChild(SIGINT, 40, 100, FirstSignal::AtOnce); }

// Takes the press and does nothing with it. The handler does not halt, so a 255 below comes from
// the wait being given up.
void TakePress() {}

TEST_F(Files, ACtrlBreakPressEndsEveryWait) {
  // Each row waits for good but for the press; exit code 255 is the wait
  // given up with InOutRes 255, and a hang is ended by the alarm.
  ASSERT_EQ(mkfifo((Root + "/pipe").c_str(), 0666), 0);
  Put("held", "a line\r\n");
  using Step = void (*)(const std::string& root);
  // Run is a plain function pointer, so its lambdas cannot capture anything and get the root as an
  // argument.
  struct Row {
    const char* Name;
    Step Run;
  } rows[] = {
      {"open of a FIFO for reading, with no writer",
       [](const std::string&) {
         DosFile f;
         DosAssign(f, "C:\\PIPE", true);
         DosReset(f, 0);
       }},
      {"open of a FIFO for an append, with no reader",
       [](const std::string&) {
         DosFile f;
         DosAssign(f, "C:\\PIPE", true);
         DosAppend(f);
       }},
      {"read of a FIFO whose writer writes nothing",
       [](const std::string& root) {
         // On Linux opening a FIFO with O_RDWR does not block and counts as both ends. The
         // descriptor is left open until the child exits; without a writer the read would meet an
         // end of file and not wait.
         open((root + "/pipe").c_str(), O_RDWR);  // a writer, kept open
         DosFile f;
         DosAssign(f, "C:\\PIPE", true);
         DosReset(f, 0);
         // Exit code 1 keeps a failed open apart from the 255 of an interrupted wait.
         if (IoResult() != 0) _exit(1);
         DosReadLine(f);
       }},
      {"write to a FIFO whose reader reads nothing",
       [](const std::string& root) {
         open((root + "/pipe").c_str(), O_RDWR);  // a reader, kept open
         DosFile f;
         DosAssign(f, "C:\\PIPE", true);
         DosAppend(f);
         if (IoResult() != 0) _exit(1);
         // Up to 808,000 bytes, far more than the pipe and the buffer take together, so a write is
         // sure to block. The press then sets InOutRes and ends the loop.
         for (int i = 0; i < 4000 && InOutRes == 0; i++) DosWriteLine(f, std::string(200, 'x'));
       }},
      {"load of a list another run appends to",
       [](const std::string& root) {
         // An flock lock belongs to the open it was taken through, so this second open of the file
         // conflicts with the reset below even within one process, just as another run's lock
         // would.
         flock(open((root + "/held").c_str(), O_RDONLY), LOCK_EX);
         DosFile f;
         DosAssign(f, "C:\\HELD", true);
         DosReset(f, 0);
       }},
      {"append to a list another run loads",
       [](const std::string& root) {
         // A shared lock is enough to hold up an append, which needs the file to itself.
         flock(open((root + "/held").c_str(), O_RDONLY), LOCK_SH);
         DosFile f;
         DosAssign(f, "C:\\HELD", true);
         DosAppend(f);
       }},
  };
  for (const Row& row : rows) {
    // The handlers and the vector are in place before the first press is sent, or SIGINT would
    // kill the child. The step leaves its code pending in InOutRes, and the last line turns it
    // into the exit status.
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          SetIntVec(0x1B, TakePress);
          alarm(5);
          PressCtrlCAgainAndAgain();
          row.Run(Root);
          _exit(IoResult());
        },
        testing::ExitedWithCode(255), "")
        << row.Name;
  }
}

TEST_F(Files, ALoadWaitsForAnAppendButNotForAnotherLoad) {
  Put("list", "first\r\n");
  int loader = open((Root + "/list").c_str(), O_RDONLY);
  // If a load asked for an exclusive lock, the read below would wait for this one and hang.
  ASSERT_EQ(flock(loader, LOCK_SH), 0);
  EXPECT_EQ(ReadAll("C:\\LIST"), std::vector<std::string>{"first"}) << "loads share the list";
  close(loader);

  // Another run's append, held in the middle of its block: the load waits
  // for the close, then reads the block whole.
  int appender = open((Root + "/list").c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(flock(appender, LOCK_EX), 0);
  // Half a line is on disk while the lock is held. A load that did not wait would return "first"
  // and "sec".
  ASSERT_EQ(write(appender, "sec", 3), 3);
  std::thread finish([appender] {
    // Gives the load time to reach its wait. If it gets there later the result is the same, but
    // the waiting itself goes untested.
    usleep(200 * 1000);
    // The close gives up the lock, so it must follow the write: the load then finds the line
    // complete.
    if (write(appender, "ond\r\n", 5) == 5) close(appender);
  });
  EXPECT_EQ(ReadAll("C:\\LIST"), (std::vector<std::string>{"first", "second"}));
  finish.join();
}

TEST_F(Files, AFileGrownPastTheSizeLimitIs101) {
  // The 100 lines need 4,200 bytes against a limit of 1000. Going past the limit raises SIGXFSZ,
  // which kills a process by default, so the handlers must be installed first for the child to
  // live on and report 101.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &rl);
        DosFile f;
        DosAssign(f, "C:\\BIG.TXT", true);
        DosRewrite(f, 0);
        if (IoResult() != 0) _exit(1);
        for (int i = 0; i < 100; i++) DosWriteLine(f, std::string(40, 'x'));
        DosClose(f);
        _exit(IoResult());
      },
      testing::ExitedWithCode(101), "");
}

// An append that cannot be finished leaves the file byte for byte as it
// was, the Ctrl-Z tail its open cut included.
TEST_F(Files, AnUnfinishedAppendIsTakenBackWhole) {
  // Twenty bytes: the open cuts at offset 18, then adds a CR LF to the unfinished line. Undoing
  // the append therefore means more than shortening the file to its length after the cut; the two
  // Ctrl-Z bytes must come back as well.
  const std::string before = "old\r\nlast line cut\x1A\x1A";
  struct Row {
    const char* Name;
    // Runs in the child with f already open for append, and ends the process itself, so nothing
    // after the call is reached.
    void (*Body)(DosFile& f);
  };
  const Row rows[] = {
      {"the file-size limit",
       [](DosFile& f) {
         struct rlimit rl;
         rl.rlim_cur = rl.rlim_max = 100000;
         setrlimit(RLIMIT_FSIZE, &rl);
         // More than the buffer holds, so the limit is met by a write in the middle.
         for (int i = 0; i < 5000 && InOutRes == 0; i++) DosWriteLine(f, std::string(40, 'x'));
         // Taken before the close, so that the code of the failed write is the one reported.
         int16_t code = IoResult();
         DosClose(f);
         _exit(code);
       }},
      {"the limit met by the close",
       [](DosFile& f) {
         struct rlimit rl;
         // After the cut and the CR LF the file has 20 bytes, and the line adds 102. The total of
         // 122 is over the limit, but the line waits in the buffer until the close tries to write
         // it.
         rl.rlim_cur = rl.rlim_max = 60;
         setrlimit(RLIMIT_FSIZE, &rl);
         DosWriteLine(f, std::string(100, 'x'));
         DosClose(f);
         _exit(IoResult());
       }},
      {"a termination in the middle",
       [](DosFile& f) {
         for (int i = 0; i < 3000; i++) DosWriteLine(f, std::string(40, 'x'));
         // The signal is delivered before raise returns, yet the program goes on: it halts inside
         // the next write. Exit code 0 would mean that the write came back.
         raise(SIGTERM);
         DosWriteLine(f, "the safe point halts here");
         _exit(0);
       }},
      {"a Ctrl-Break handler that halts in the middle, as the ninth press does",
       [](DosFile& f) {
         // Here the program's own handler ends the run, so the exit code is its 7 and not 255. The
         // append must be taken back on this way out too.
         SetIntVec(0x1B, [] { Halt(7); });
         for (int i = 0; i < 3000; i++) DosWriteLine(f, std::string(40, 'x'));
         raise(SIGINT);
         DosWriteLine(f, "the safe point hands the press over here");
         _exit(0);
       }},
  };
  // Matched to rows by position, so a new row needs its code in the same place.
  const int codes[] = {101, 101, 255, 7};
  for (size_t k = 0; k < sizeof rows / sizeof rows[0]; k++) {
    SCOPED_TRACE(rows[k].Name);
    Put("list.txt", before);
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          DosFile f;
          DosAssign(f, "C:\\LIST.TXT", true);
          DosAppend(f);
          if (IoResult() != 0) _exit(1);
          rows[k].Body(f);
        },
        testing::ExitedWithCode(codes[k]), "");
    // Read by the parent after the child is gone, so it shows what a later run would find.
    EXPECT_EQ(Get("list.txt"), before);
  }
}

TEST_F(Files, AppendCreatingNeverCutsAndCreateIfMissingLeavesFilesAlone) {
  Put("list.txt", "old\r\n\x1A");
  DosFile f;
  DosAssign(f, "C:\\LIST.TXT", true);
  // On an existing file this works like DosAppend: the old line stays and the Ctrl-Z at the end is
  // cut.
  DosAppendCreating(f);
  ASSERT_EQ(IoResult(), 0);
  DosWriteLine(f, "new");
  DosClose(f);
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(Get("list.txt"), "old\r\nnew\r\n");

  DosAssign(f, "C:\\MADE.TXT", true);
  DosAppendCreating(f);
  ASSERT_EQ(IoResult(), 0);
  DosWriteLine(f, "first");
  DosClose(f);
  // The new file starts with the line itself; no CR LF is put in front of it.
  EXPECT_EQ(Get("made.txt"), "first\r\n");

  // The length is given because the data starts with a zero byte, where a plain C string would
  // end. The Ctrl-Z bytes show that this call does not cut a tail as an append does.
  const std::string binary = std::string("\x00\x1A\xFFtail\x1A", 8);
  Put("bin.dat", binary);
  EXPECT_EQ(DosCreateIfMissing("C:\\BIN.DAT"), 0);
  EXPECT_EQ(Get("bin.dat"), binary);
  EXPECT_EQ(DosCreateIfMissing("C:\\NONE.TXT"), 0);
  // Checked apart from the content, because Get returns an empty string for a missing file too.
  EXPECT_TRUE(std::ifstream(Root + "/none.txt").good());
  EXPECT_EQ(Get("none.txt"), "");
  mkdir((Root + "/dir").c_str(), 0777);
  EXPECT_EQ(DosCreateIfMissing("C:\\DIR"), 5);
  EXPECT_EQ(DosCreateIfMissing("C:\\NODIR\\X.TXT"), 3);
  EXPECT_EQ(IoResult(), 0) << "nothing is left pending";
}

// Standard output sent to a file; returns its bytes once everything is written.
std::string StandardOutputOf(void (*body)()) {
  char path[] = "/tmp/stdout_XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  // The body has to close its files before it returns. Text still in a buffer would otherwise go
  // to the restored standard output and be missing here.
  body();
  dup2(saved, 1);
  close(saved);
  std::string s;
  char buf[4096];
  ssize_t n;
  off_t at = 0;
  // Descriptor 1 was a duplicate of fd and shares its file position, which now stands at the end.
  // Reading by explicit offset starts from 0 regardless.
  while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
    s.append(buf, size_t(n));
    at += n;
  }
  close(fd);
  unlink(path);
  return s;
}

TEST_F(Files, EmptyNameWritesStandardOutputUntranslated) {
  std::string out = StandardOutputOf([] {
    DosFile f;
    DosAssign(f, "", true);
    DosRewrite(f, 0);
    DosWriteLine(f, "\x8F\xE0\xA8");
    DosClose(f);
    // With an empty name an append also goes to standard output and carries on after what was
    // written before.
    DosAppend(f);
    DosWriteLine(f, "more");
    DosClose(f);
  });
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(out, "\x8F\xE0\xA8\r\nmore\r\n");
  EXPECT_NE(fcntl(1, F_GETFD), -1) << "closing the file leaves standard output open";
}

TEST_F(Files, HaltWritesOutAnOpenStandardOutputFile) {
  char path[] = "/tmp/halt_stdout_XXXXXX";
  int fd = mkstemp(path);
  // The file is left open on purpose: the line is still in its buffer when Halt is called, and
  // only Halt can write it out. The parent reads the result through its own fd for the same file.
  EXPECT_EXIT(
      {
        dup2(fd, 1);
        static DosFile f;
        DosAssign(f, "", true);
        DosRewrite(f, 0);
        DosWriteLine(f, "written at the end");
        Halt(0);
      },
      testing::ExitedWithCode(0), "");
  char buf[64] = {};
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  close(fd);
  unlink(path);
  // A failed read gives -1, which must not be turned into a huge length.
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "written at the end\r\n");
}

TEST_F(Files, EmptyNameReadsStandardInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string input = "a\r\nb\x1A";
  // The few bytes fit in the pipe, so the write finishes although nobody is reading yet.
  ASSERT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
  close(fds[1]);
  int saved = dup(0);
  // Standard input is swapped for the pipe and put back below, so that later tests in this process
  // find the real one.
  dup2(fds[0], 0);
  close(fds[0]);
  EXPECT_EQ(ReadAll(""), (std::vector<std::string>{"a", "b"}));
  dup2(saved, 0);
  close(saved);
}

}  // namespace
