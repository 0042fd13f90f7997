// The exit report, the error log entry and the hooks of the error module.
#include "errors/error_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "errors/exit_chain.h"
#include "lists/item_list.h"
#include "lists/paths.h"
#include "platform/runtime/console.h"
#include "platform/io/files.h"
#include "platform/runtime/runtime.h"
#include "platform/start/start.h"
#include "platform/runtime/vectors.h"
#include "text/code_page.h"
#include "text/console_write.h"
#include "text/strings.h"

namespace {

// A division by zero made on purpose: the undefined-behaviour checks of a
// sanitizer build must let the processor take it.
__attribute__((noinline, no_sanitize("undefined"))) int DivideTenByZero() {
  // The volatile read keeps the compiler from working out the quotient in advance, so the divide
  // instruction really runs and faults.
  volatile int zero = 0;
  return 10 / zero;
}

// Filled in by ErrorModuleEnv::SetUp before the first test runs; LogHostPath builds its result
// from it.
std::string g_exeDir;
IntHandler g_before[3];  // vectors 0, 4, 1Bh before ErrorStart
IntHandler g_after[3];   // and right after it
// The order fixes the indices of g_before and g_after: 0 is divide, 1 is overflow, 2 is break.
const uint8_t kVectors[3] = {0x00, 0x04, 0x1B};

void NoopExitProc() {}

// Drive C is the test binary's folder, so the program path, and with it the
// .err file, lies on a drive. Standard input is empty: the error screen's
// wait for Enter ends at once.
struct ErrorModuleEnv : ::testing::Environment {
  // The order of the start calls matters. ConsoleStart comes before g_before is read, so that slot
  // 2 holds ConsoleBreakHandler, and ErrorStart comes between the two readings, so that g_after
  // holds the hooks it installed.
  void SetUp() override {
    char buf[4096];
    // readlink does not end the text with a zero byte; asking for one byte less than the buffer
    // holds leaves room to add it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    buf[n] = 0;
    std::string exe(buf);
    g_exeDir = exe.substr(0, exe.rfind('/'));
    setenv("DISKLIST_DRIVES", ("C=" + g_exeDir).c_str(), 1);
    setenv("TZ", "UTC", 1);
    int fd = open("/dev/null", O_RDONLY);
    // Descriptor 0 becomes a copy of the /dev/null descriptor and stays open after fd itself is
    // closed.
    dup2(fd, 0);
    close(fd);
    char* argv[] = {buf, nullptr};
    ASSERT_EQ(RuntimeStart(1, argv), 0);
    ExitChainStart();
    // A second exit procedure, added before ErrorStart, gives the chain test something to compare
    // ErrorDone's position with.
    AddExitProc(NoopExitProc);
    ConsoleStart();
    for (int i = 0; i < 3; i++) g_before[i] = GetIntVec(kVectors[i]);
    ErrorStart();
    for (int i = 0; i < 3; i++) g_after[i] = GetIntVec(kVectors[i]);
  }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ErrorModuleEnv);

// The host file behind ChangeExt(ProgramPath, ".err"): created through the
// DOS view, it takes the lower-case DOS name.
std::string LogHostPath() {
  std::string name(NameExtPart(ChangeExt(ProgramPath(), ".err")).View());
  // tolower is undefined for negative values other than EOF, so a plain char above 7Fh must go
  // through unsigned char first.
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  return g_exeDir + "/" + name;
}

// A file that cannot be opened yields an empty string. LogLines then returns a single empty
// element, so a missing log shows up as a wrong line count.
std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Utf8(std::string_view cp866) {
  std::string out;
  AppendUtf8OfCp866(out, cp866);
  return out;
}

std::string Cp866(std::string_view utf8) {
  std::string out;
  AppendCp866OfUtf8(out, utf8, '?');
  return out;
}

// Colours and the mode switch reach a terminal only; the words are what count.
std::string WithoutAnsi(const std::string& s) {
  // Matches ESC, an opening bracket, any run of digits, semicolons and question marks, and one
  // closing letter; ESC[1;31m, for instance, disappears whole.
  return std::regex_replace(s, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

// The log as UTF-8 lines, split at CR LF; the last element is what follows
// the final CR LF (empty for a well-formed file).
std::vector<std::string> LogLines() {
  std::string text = Utf8(ReadHostFile(LogHostPath()));
  std::vector<std::string> lines;
  size_t start = 0;
  // Steps over both bytes of the separator. "a\r\nb\r\n" gives "a", "b" and, from the push after
  // the loop, an empty last element, which is why expected counts are one above the number of
  // written lines.
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

// The stamp is 10 characters of date, a space and 8 of time, 19 together; the tests cut the first
// log line at that position.
const std::regex kStamp(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d)");
const std::regex kMemLine(R"(FreeMem = \d+  MaxMemBlock = \d+)");
const std::string kDashes(80, '-');

struct ErrorReportTest : ::testing::Test {
  // The table tests also call this by hand before each row. ErrorDone changes ExitCode, clears
  // ErrorAddress and gives the vectors back, so without a fresh start one row would spoil the
  // next; the old log has to go because entries are appended.
  void SetUp() override {
    std::remove(LogHostPath().c_str());
    ExitCode = 0;
    ErrorAddress = {0, 0};
    ExtendedError = 0;
    LogErrors = true;
    QuietOutput = false;
    IoResult();
    for (int i = 0; i < 3; i++) SetIntVec(kVectors[i], g_after[i]);
  }
  void TearDown() override {
    // Takes away the folder that the unwritable-log test puts in the log's place. On a regular
    // file or a missing name it fails, which does no harm, and the next line deals with the file.
    rmdir(LogHostPath().c_str());
    std::remove(LogHostPath().c_str());
    ExtendedError = 0;
    QuietOutput = false;
  }
  // Runs ErrorDone and returns what it wrote on the console.
  std::string RunErrorDone() {
    // Flushing before the capture keeps earlier console text out of the result; the flush after
    // ErrorDone brings its own text in before the capture closes.
    ConsoleFlush();
    testing::internal::CaptureStderr();
    ErrorDone();
    ConsoleFlush();
    return WithoutAnsi(testing::internal::GetCapturedStderr());
  }
};

TEST_F(ErrorReportTest, StartHooksVectorsAndRegistersErrorDoneToRunLast) {
  EXPECT_EQ(g_after[0], &DivideHook);
  EXPECT_EQ(g_after[1], &OverflowHook);
  EXPECT_EQ(g_after[2], &ErrorBreakHook);
  EXPECT_EQ(g_before[2], &ConsoleBreakHandler);
  ASSERT_EQ(ExitChain->Count, 2);
  // ErrorDone holds item 1 although NoopExitProc was registered earlier.
  EXPECT_EQ(GetItem(ExitChain, 1), reinterpret_cast<void*>(&ErrorDone));
  EXPECT_EQ(GetItem(ExitChain, 2), reinterpret_cast<void*>(&NoopExitProc));

  // ErrorDone must also put back the vectors found before ErrorStart. The hooks return with the
  // next SetUp.
  RunErrorDone();
  for (int i = 0; i < 3; i++) EXPECT_EQ(GetIntVec(kVectors[i]), g_before[i]) << "vector " << int(kVectors[i]);
}

TEST_F(ErrorReportTest, ReportCodeMappingAndLogPerKindOfEnd) {
  // The common tail of the rows with a nonzero address, where ErrorDone also asks the user to
  // report the error and waits for Enter.
  const std::string screen =
      "\r\nПожалуйста, сообщите об ошибке автору программы!\r\nERROR! Press <Enter> to exit...\r\n";
  // An address with either half nonzero marks a run-time error, hence the row with 0000:0010. In
  // the last row the report up to the exclamation mark is 73 characters, CR LF makes 75 and
  // "Extended ERROR " 90, so the cut falls just before the word that would follow; the leading CR
  // LF is not counted.
  struct Row {
    const char* name;
    int16_t code;
    ErrorAddr address;
    int16_t extended;
    std::string console;
    int16_t finalCode;
    std::string logFirstLineTail;  // after the time stamp; "" when no log
  } rows[] = {
      {"normal end", 0, {0, 0}, 0, "\r\nПрограмма завершена нормально. Код завершения : 0.\r\n", 0, ""},
      {"halt above 255 reports the code, ends with 234", 1001, {0, 0}, 0,
       "\r\nПрограмма завершена нормально. Код завершения : 1001.\r\n", 234, ""},
      {"negative code is not above 255", -1, {0, 0}, 0,
       "\r\nПрограмма завершена нормально. Код завершения : -1.\r\n", -1, ""},
      {"operating-system Ctrl-C", 255, {0, 0}, 0, "\r\nПрограмма прервана по <Ctrl-Break> !\r\n", 255, ""},
      {"run-time error 203", 203, {0x0A1F, 0x0C3D}, 0,
       "\r\nОШИБКА 203: \"Недостаточно памяти при вызове GetMem\" по адресу 0A1F:0C3D !" + screen, 203,
       ", ERROR # 203 : \"Недостаточно памяти при вызове GetMem\" at 0A1F:0C3D"},
      {"run-time error at segment 0", 200, {0, 0x10}, 0,
       "\r\nОШИБКА 200: \"Деление на ноль\" по адресу 0000:0010 !" + screen, 200,
       ", ERROR # 200 : \"Деление на ноль\" at 0000:0010"},
      {"run-time error above 255 ends with 234", 1050, {1, 2}, 0,
       "\r\nОШИБКА 1050: \"Ошибка XMS в VMM\" по адресу 0001:0002 !" + screen, 234,
       ", ERROR # 1050 : \"Ошибка XMS в VMM\" at 0001:0002"},
      {"extended error appended, report cut to 90", 203, {0x0A1F, 0x0C3D}, 2,
       "\r\nОШИБКА 203: \"Недостаточно памяти при вызове GetMem\" по адресу 0A1F:0C3D !\r\nExtended ERROR " +
           screen,
       203, ", ERROR # 203 : \"Недостаточно памяти при вызове GetMem\" at 0A1F:0C3D"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    ExitCode = row.code;
    ErrorAddress = row.address;
    ExtendedError = row.extended;
    EXPECT_EQ(RunErrorDone(), row.console);
    EXPECT_EQ(ExitCode, row.finalCode);
    // ErrorDone consumes the address, whichever kind of end it reported.
    EXPECT_EQ(ErrorAddress.Segment, 0);
    EXPECT_EQ(ErrorAddress.Offset, 0);
    if (row.logFirstLineTail.empty()) {
      struct stat st;
      EXPECT_NE(stat(LogHostPath().c_str(), &st), 0) << "no log expected";
      continue;
    }
    std::vector<std::string> lines = LogLines();
    // Stamp line, WHERE, memory and dashes are four lines, plus the empty piece after the last CR
    // LF; an extended error adds one line after the first. Counting back from want below suits
    // both layouts.
    size_t want = row.extended ? 6 : 5;
    ASSERT_EQ(lines.size(), want);
    EXPECT_TRUE(std::regex_match(lines[0].substr(0, 19), kStamp)) << lines[0];
    EXPECT_EQ(lines[0].substr(19), row.logFirstLineTail);
    if (row.extended) {
      EXPECT_EQ(lines[1], "Extended ERROR code #   2 : \"Файл не найден\"");
    }
    EXPECT_EQ(lines[want - 4], "WHERE: reported by ErrorDone from module Error");
    EXPECT_TRUE(std::regex_match(lines[want - 3], kMemLine)) << lines[want - 3];
    EXPECT_EQ(lines[want - 2], kDashes);
    EXPECT_EQ(lines[want - 1], "");
  }
}

TEST_F(ErrorReportTest, QuietRunTimeErrorLogsButWritesNothing) {
  QuietOutput = true;
  ExitCode = 203;
  // A nonzero address makes this a run-time error, the kind of end that is logged; QuietOutput
  // silences the console without touching the log.
  ErrorAddress = {1, 1};
  EXPECT_EQ(RunErrorDone(), "");
  EXPECT_EQ(LogLines().size(), 5u);
}

TEST_F(ErrorReportTest, LogEntryLines) {
  const std::string longText(100, 'x');
  // Numbers are padded to three places: "  2", " -5", "203". Address 0000:0007 is printed because
  // its offset is nonzero, while 0:0 drops the "at" part.
  struct Row {
    const char* name;
    int16_t code;
    std::string message;
    std::string where;
    ErrorAddr address;
    int16_t extended;
    std::vector<std::string> lines;  // the first without its time stamp
  } rows[] = {
      {"positive code takes the catalogue, not the message", 203, "ignored", "W", {0x0A1F, 0x0C3D}, 0,
       {", ERROR # 203 : \"Недостаточно памяти при вызове GetMem\" at 0A1F:0C3D", "WHERE: W"}},
      {"code below 100 right-aligned, no address", 2, "", "here", {0, 0}, 0,
       {", ERROR #   2 : \"Файл не найден\"", "WHERE: here"}},
      {"code 0 gives the message and no number", 0, "hello", "", {0, 0}, 0, {" : \"hello\"", "WHERE: "}},
      {"negative code gives the message", -5, "disk gone", "x", {0, 7}, 0,
       {", ERROR #  -5 : \"disk gone\" at 0000:0007", "WHERE: x"}},
      {"message and where cut to 80", 0, longText, longText, {0, 0}, 0,
       {" : \"" + std::string(80, 'x') + "\"", "WHERE: " + std::string(80, 'x')}},
      {"extended error line", 2, "", "w", {0, 0}, 101,
       {", ERROR #   2 : \"Файл не найден\"", "Extended ERROR code # 101 : \"Нет места на диске\"", "WHERE: w"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    ExtendedError = row.extended;
    WriteErrorLog(row.code, Cp866(row.message), Cp866(row.where), row.address);
    std::vector<std::string> lines = LogLines();
    // The three extra elements are the memory line, the dashes and the empty piece after the last
    // CR LF, which the rows leave out.
    ASSERT_EQ(lines.size(), row.lines.size() + 3);
    EXPECT_TRUE(std::regex_match(lines[0].substr(0, 19), kStamp)) << lines[0];
    EXPECT_EQ(lines[0].substr(19), row.lines[0]);
    for (size_t i = 1; i < row.lines.size(); i++) EXPECT_EQ(lines[i], row.lines[i]);
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 3], kMemLine)) << lines[lines.size() - 3];
    EXPECT_EQ(lines[lines.size() - 2], kDashes);
    EXPECT_EQ(lines.back(), "");
  }
}

TEST_F(ErrorReportTest, LogAppendsAfterWhatIsThereEvenWithAnErrorPending) {
  {
    // The inner block closes the stream, so the text is on disk before the log is opened for
    // appending.
    std::ofstream out(LogHostPath(), std::ios::binary);
    out << "older entry\r\n";
  }
  WriteErrorLog(2, "", "first", {0, 0});
  InOutRes = 103;  // an unrelated failure still pending
  WriteErrorLog(3, "", "second", {0, 0});
  EXPECT_EQ(IoResult(), 0);
  std::vector<std::string> lines = LogLines();
  // One older line, two entries of four lines and the empty tail make 10. The first entry takes
  // indices 1 to 4, the second 5 to 8.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "older entry");
  EXPECT_EQ(lines[2], "WHERE: first");
  EXPECT_EQ(lines[4], kDashes);
  EXPECT_EQ(lines[5].substr(19), ", ERROR #   3 : \"Путь не найден\"");
  EXPECT_EQ(lines[6], "WHERE: second");
  EXPECT_EQ(lines[8], kDashes);
}

TEST_F(ErrorReportTest, UnwritableLogIsSilentAndLeavesNoErrorPending) {
  // A folder under the log's name can be neither opened nor created as a file, even by root.
  ASSERT_EQ(mkdir(LogHostPath().c_str(), 0755), 0);
  WriteErrorLog(203, "", "w", {1, 2});
  EXPECT_EQ(IoResult(), 0);
  ExitCode = 203;
  ErrorAddress = {1, 2};
  // The failed log must not keep the report off the console or change the exit code.
  EXPECT_NE(RunErrorDone().find("ОШИБКА 203: "), std::string::npos);
  EXPECT_EQ(ExitCode, 203);
}

TEST_F(ErrorReportTest, LogThatCannotBeAppendedToKeepsItsEntries) {
  {
    std::ofstream out(LogHostPath(), std::ios::binary);
    out << "older entry\r\n";
  }
  ASSERT_EQ(chmod(LogHostPath().c_str(), 0200), 0);
  // A write-only log: appending needs to read it, creating would wipe it.
  // Root reads it anyway, so the child takes an ordinary user's rights.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0) {
      // chown needs root's rights, so it goes first; setgid precedes setuid because the group can
      // no longer be changed once root is given up. Status 9 tells a failed preparation from a
      // failed check.
      if (chown(LogHostPath().c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    }
    WriteErrorLog(203, "", "w", {1, 2});
    // _exit ends the child without running the exit handlers and test teardown it inherited from
    // the parent.
    _exit(IoResult() == 0 ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 0);
  // Read permission has to come back before LogLines can look at the file.
  ASSERT_EQ(chmod(LogHostPath().c_str(), 0600), 0);
  std::vector<std::string> lines = LogLines();
  // Two elements are the older entry and the empty tail: nothing was appended and nothing was
  // lost.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "older entry");
}

TEST_F(ErrorReportTest, BreakHookCountsAndReturnsBelowTheLimit) {
  // The counter is global, so it is set to zero before the calls and again afterwards for later
  // tests.
  ErrorBreakCount = 0;
  ErrorBreakHook();
  ErrorBreakHook();
  EXPECT_EQ(ErrorBreakCount, 2);
  ErrorBreakCount = 0;
}

using ErrorReportDeathTest = ErrorReportTest;

TEST_F(ErrorReportDeathTest, EndsOfTheProcess) {
  LogErrors = false;  // the children must not leave a log beside the test binary
  // With 8 breaks already counted, the next call no longer returns but ends the process normally
  // with code 0. EXPECT_EXIT runs the statement in a child, so the parent's counter keeps its
  // value.
  EXPECT_EXIT(
      {
        ErrorBreakCount = 8;
        ErrorBreakHook();
      },
      ::testing::ExitedWithCode(0), "Код завершения : 0\\.");
  // The report shows the full code, while the process status is the substitute 234 used for codes
  // above 255.
  EXPECT_EXIT(Halt(1001), ::testing::ExitedWithCode(234), "Код завершения : 1001\\.");
  // The upper 16 bits of FaultOffset are shown as the segment and the lower 16 as the offset:
  // 00012345h becomes 0001:2345.
  EXPECT_EXIT(
      {
        FaultOffset = 0x00012345;
        DivideHook();
      },
      ::testing::ExitedWithCode(200), "ОШИБКА 200: \"Деление на ноль\" по адресу 0001:2345 !");
  // The same report reached through a real processor fault. Where the code lies differs between
  // builds and runs, so the pattern accepts any address of the right form.
  EXPECT_EXIT(
      {
        volatile int x = DivideTenByZero();
        (void)x;
      },
      ::testing::ExitedWithCode(200), "ОШИБКА 200: \"Деление на ноль\" по адресу [0-9A-F]{4}:[0-9A-F]{4} !");
}

}  // namespace
