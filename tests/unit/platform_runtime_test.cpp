// Program end through the exit slot, signals delivered at safe points, the
// interrupt vectors, faults as run-time errors, the command line and the heap.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/start/cmdline.h"
#include "platform/compiler.h"
#include "platform/runtime/console.h"
#include "platform/runtime/faults.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"
#include "platform/start/start.h"
#include "platform/io/screen.h"
#include "platform/runtime/signals.h"
#include "platform/runtime/vectors.h"
#include "made_faults.h"
#include "signal_later.h"

// Runs the ends of a program in child processes and compares each child's exit status and standard
// error with what is expected. An exit procedure is put into ExitProcSlot before the end is
// provoked; it prints a marker, or ExitCode and ErrorAddress, so the text shows what ran and in
// which order. Limits, handlers and vectors changed inside a child are gone with it, while tests
// working in the test process itself put changed vectors back by hand. The linker's etext marks
// the end of the code and serves as upper bound for error addresses. Heap figures are measured
// against an address-space limit, and command lines are handed over as argument arrays.
extern "C" char etext;

namespace {

void Say(const char* s) { ConsoleOut(s); }

// Writes "<code> <segment>:<offset> <in|out>" for the run-time error just raised.
void ReportAddress() {
  // The segment is the high half of one 32-bit code offset, not a paragraph to be multiplied by
  // 16: 0012:0034 stands for 0x00120034.
  char buf[80];
  uint32_t offset = (uint32_t(ErrorAddress.Segment) << 16) | ErrorAddress.Offset;
  // Zero means that no address was set. Both sides are offsets from the load base, so the
  // comparison holds wherever the program was loaded.
  bool inCode = offset != 0 && offset < CodeOffset(&etext);
  snprintf(buf, sizeof buf, "code %d at %04X:%04X %s\n", ExitCode, ErrorAddress.Segment, ErrorAddress.Offset,
           inCode ? "inside" : "outside");
  ConsoleOut(buf);
}

// ---- exit slot ----------------------------------------------------------

void SecondProc() { Say("second;"); }
// Fills the slot again for a further round. SecondProc leaves the slot alone, so the chain ends
// only because the slot is emptied before a procedure is called; otherwise SecondProc would run
// for ever.
void FirstProc() {
  Say("first;");
  ExitProcSlot = SecondProc;
}

// A process status carries eight bits: of 0x1234 the low byte 0x34, or 52, remains.
TEST(ExitSlot, RunsUntilTheSlotStaysEmptyAndEndsWithTheLowByte) {
  EXPECT_EXIT(
      {
        ExitProcSlot = FirstProc;
        Halt(0x1234);
      },
      testing::ExitedWithCode(0x34), "first;second;");
}

void AfterInnerHalt() { Say("after-inner;"); }
// The slot has to be filled before Halt, which does not come back here. The inner Halt replaces
// the code 3 of the outer one by 7 and carries on with the new slot instead of starting over.
void HaltingProc() {
  Say("halting;");
  ExitProcSlot = AfterInnerHalt;
  Halt(7);
}

TEST(ExitSlot, HaltInsideAnExitProcedureGoesOnWithTheSlot) {
  EXPECT_EXIT(
      {
        ExitProcSlot = HaltingProc;
        Halt(3);
      },
      testing::ExitedWithCode(7), "halting;after-inner;");
}

// The second argument of RunError is the packed address, so 0x00120034 must be seen by the exit
// procedure as 0012:0034.
TEST(ExitSlot, RunErrorSetsTheAddressAndHaltClearsIt) {
  EXPECT_EXIT(
      {
        ExitProcSlot = ReportAddress;
        RunError(204, 0x00120034);
      },
      testing::ExitedWithCode(204), "code 204 at 0012:0034");
  // The address is set to 0001:0002 first, so that the zeros printed can come only from Halt
  // clearing it.
  EXPECT_EXIT(
      {
        ErrorAddress.Segment = 1;
        ErrorAddress.Offset = 2;
        ExitProcSlot = ReportAddress;
        Halt(5);
      },
      testing::ExitedWithCode(5), "code 5 at 0000:0000");
}

// Plays an exit procedure that has dealt with the error itself. The exit code stays, only the
// address goes, and the address decides whether the closing line is written.
void ClearAddress() { ErrorAddress = {0, 0}; }

// The anchors make each pattern cover the child's whole output, so "^$" demands complete silence
// and the first pattern allows the line once, with CR and LF.
TEST(ExitSlot, AnErrorNoExitProcedureReportedGetsTheRunTimesOwnLine) {
  EXPECT_EXIT(RunError(216, 0x0001ABCD), testing::ExitedWithCode(216), "^Runtime error 216 at 0001:ABCD\\.\r\n$");
  EXPECT_EXIT(
      {
        ExitProcSlot = ClearAddress;
        RunError(203, 0x00020004);
      },
      testing::ExitedWithCode(203), "^$")
      << "an exit procedure that cleared the address leaves the run-time silent";
  EXPECT_EXIT(Halt(1), testing::ExitedWithCode(1), "^$");
}

TEST(ExitSlot, ConsoleTextWithoutLineEndIsWrittenOutAtTheEnd) {
  EXPECT_EXIT(
      {
        ConsoleOut("progress 42\r");
        Halt(0);
      },
      testing::ExitedWithCode(0), "progress 42\r");
}

// ---- signals and vectors -------------------------------------------------

int g_presses = 0;
void CountPress() { g_presses++; }

TEST(Signals, EachPressReachesVector1BhAtTheNextSafePoint) {
  InstallSignalHandlers();
  IntHandler kept = GetIntVec(0x1B);
  SetIntVec(0x1B, CountPress);
  g_presses = 0;
  // With no other thread to take it, a signal sent to the own process is delivered before kill
  // returns. The two presses are therefore noted one by one and do not merge into a single pending
  // signal.
  kill(getpid(), SIGINT);
  kill(getpid(), SIGINT);
  EXPECT_EQ(g_presses, 0) << "the signal handler itself must not call the vector";
  PollSignals();
  EXPECT_EQ(g_presses, 2);
  // A second poll without a new press shows that the first one used up the noted presses.
  PollSignals();
  EXPECT_EQ(g_presses, 2);
  // A wait is a safe point too.
  kill(getpid(), SIGINT);
  Delay(1);
  EXPECT_EQ(g_presses, 3);
  SetIntVec(0x1B, nullptr);
  kill(getpid(), SIGINT);
  PollSignals();  // nothing on the vector: the press is dropped
  // With the handler back, another poll shows that the dropped press was not kept for later: the
  // count stays 3.
  SetIntVec(0x1B, CountPress);
  PollSignals();
  EXPECT_EQ(g_presses, 3);
  SetIntVec(0x1B, kept);
}

void SayBye() { Say("exit procedure ran"); }

// PollSignals must not return here. If it did, _exit(1) would end the child with another status
// and without running the exit procedure, so both expectations would fail.
TEST(Signals, TerminationHaltsWith255ThroughTheExitSlot) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          ExitProcSlot = SayBye;
          kill(getpid(), sig);
          PollSignals();
          _exit(1);
        },
        testing::ExitedWithCode(255), "exit procedure ran")
        << strsignal(sig);
  }
}

TEST(Signals, HandlersAreInBeforeTheRestOfTheStart) {
  // A start that fails at its first check (a command line too long) has
  // its handlers in already: a termination is noted, never the process's end.
  std::string longWord(300, 'a');
  char* argv[] = {const_cast<char*>("disklist"), longWord.data(), nullptr};
  // A child inherits the handlers earlier tests installed, so SIGTERM is first set back to its
  // default. Only RuntimeStart can then have put a handler in; without one, kill would end the
  // child by signal, which ExitedWithCode does not accept.
  EXPECT_EXIT(
      {
        signal(SIGTERM, SIG_DFL);
        if (RuntimeStart(2, argv) != 1) _exit(1);
        kill(getpid(), SIGTERM);
        PollSignals();
        _exit(2);
      },
      testing::ExitedWithCode(255), "");
}

// No vector is set by the test itself, so the halt has to come from what the two start calls put
// in place. The empty pattern accepts any output.
TEST(Signals, ConsoleBreakHandlerHaltsWith255) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        ConsoleStart();
        kill(getpid(), SIGINT);
        PollSignals();
        _exit(1);
      },
      testing::ExitedWithCode(255), "");
}

// The pipe gives the read neither data nor an end of input. A signal that was merely noted, with
// the read then resumed, would leave the child blocked for ever.
TEST(Signals, BlockedKeyboardReadIsASafePoint) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        dup2(fds[0], 0);  // the write end stays open: the read blocks
        SignalFromChild(SIGTERM);
        ExitProcSlot = SayBye;
        KeyboardReadLine();
        _exit(1);
      },
      testing::ExitedWithCode(255), "exit procedure ran");
}

// Vectors 0 and 4 hold a handler from the start. Number 5 is not kept: storing to it is ignored
// and reading it gives null.
TEST(Vectors, StartValuesAndUnknownNumbers) {
  EXPECT_NE(GetIntVec(0), nullptr);
  EXPECT_NE(GetIntVec(4), nullptr);
  EXPECT_EQ(GetIntVec(5), nullptr);
  SetIntVec(5, CountPress);
  EXPECT_EQ(GetIntVec(5), nullptr);
  IntHandler kept = GetIntVec(4);
  SetIntVec(4, CountPress);
  EXPECT_EQ(GetIntVec(4), CountPress);
  SetIntVec(4, kept);
}

// ---- faults --------------------------------------------------------------

int64_t VmSizeBytes() {
  // The size is given in kB. If the file or its line cannot be read, kb stays -1 and the result is
  // -1024. Callers add their headroom to this figure, since a limit on address space counts what
  // is already mapped.
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "VmSize: %ld", &kb) == 1) break;
  if (f) fclose(f);
  return int64_t(kb) * 1024;
}


using made_faults::DivideByZero;
using made_faults::Recurse;
using made_faults::StoreToNull;

void DivideHookThatReturns() { Say("vector 0 called;"); }

// The word "inside" requires the address of the faulting code in this program, which an address in
// a library or a zero would not satisfy.
TEST(Faults, EachEndsWithItsRunTimeError) {
  EXPECT_EXIT(
      {
        InstallFaultHandlers();
        ExitProcSlot = ReportAddress;
        StoreToNull();
      },
      testing::ExitedWithCode(216), "code 216 at .* inside");
  // The recursion uses up the stack, so the fault cannot be handled on that same stack; the
  // handler needs one of its own.
  EXPECT_EXIT(
      {
        InstallFaultHandlers();
        ExitProcSlot = ReportAddress;
        Recurse(0);
      },
      testing::ExitedWithCode(202), "code 202 at .* inside");
  EXPECT_EXIT(
      {
        InstallFaultHandlers();
        ExitProcSlot = ReportAddress;
        volatile int r = DivideByZero();
        (void)r;
      },
      testing::ExitedWithCode(200), "code 200 at .* inside");
}

// The marker before the code in the pattern fixes the order: the vector is called first, and error
// 200 follows only because the hook returns.
TEST(Faults, DivideErrorGoesToVector0FirstAndEndsWith200WhenItReturns) {
  EXPECT_EXIT(
      {
        InstallFaultHandlers();
        SetIntVec(0, DivideHookThatReturns);
        ExitProcSlot = ReportAddress;
        volatile int r = DivideByZero();
        (void)r;
      },
      testing::ExitedWithCode(200), "vector 0 called;code 200 at .* inside");
}

// Functions whose allocation fails: the error address must fall inside the
// one that asked, not in the heap's or the library's own code.
DISKLIST_NOINLINE void AskGetMemForTooMuch() {
  // The request is for 2^46 bytes, or 64 TiB, which is expected to fail.
  void* volatile p = GetMem(size_t(1) << 46);  // kept, so that the call is no jump
  (void)p;
}
// C++ lets a compiler drop a new whose result is not needed. The volatile pointer and the store
// through it keep the request in the program.
DISKLIST_NOINLINE void AskNewForTooMuch() {
  char* volatile p = new char[size_t(1) << 46];
  p[0] = 1;
}
// Code offset at which the asking function begins; set in the child before the request, as the
// exit procedure takes no arguments.
uint32_t g_askFrom = 0;

// Writes "in the asking function" when the error address lies within the
// first 1 KiB of g_askFrom's code, else the address.
void ReportWhetherInTheAsker() {
  // The address belongs to a call within the function, so it lies beyond the function's first
  // byte. The upper bound of 1024 bytes holds as long as the asking functions stay small.
  uint32_t offset = (uint32_t(ErrorAddress.Segment) << 16) | ErrorAddress.Offset;
  char buf[80];
  if (offset > g_askFrom && offset < g_askFrom + 1024)
    snprintf(buf, sizeof buf, "code %d in the asking function\n", ExitCode);
  else
    snprintf(buf, sizeof buf, "code %d at %08X, asker at %08X\n", ExitCode, offset, g_askFrom);
  ConsoleOut(buf);
}

TEST(Faults, FailedAllocationEndsWith203AtTheCaller) {
  EXPECT_EXIT(
      {
        InstallFaultHandlers();
        g_askFrom = CodeOffset(reinterpret_cast<const void*>(&AskGetMemForTooMuch));
        ExitProcSlot = ReportWhetherInTheAsker;
        AskGetMemForTooMuch();
      },
      testing::ExitedWithCode(203), "code 203 in the asking function");
#ifdef DISKLIST_SANITIZED
  // Stands between the two halves, so the GetMem half is still checked in a sanitized build.
  GTEST_SKIP() << "under the sanitizers: their operator new never calls the new handler";
#endif
  EXPECT_EXIT(
      {
        InstallFaultHandlers();
        g_askFrom = CodeOffset(reinterpret_cast<const void*>(&AskNewForTooMuch));
        ExitProcSlot = ReportWhetherInTheAsker;
        AskNewForTooMuch();
      },
      testing::ExitedWithCode(203), "code 203 in the asking function");
}

// Each store to a volatile has to happen, so the allocations in the endless loop cannot be
// optimized away. Earlier blocks are never freed.
char* volatile g_kept;

// Asks for 64 KiB in one piece after blocks of 1000 bytes no longer fitted. It can succeed only if
// memory becomes available again between the failure and the exit procedures.
void AllocateInExitProcedure() {
  std::string* s = new std::string(64 * 1024, 'x');
  ConsoleOut(s->size() == 64 * 1024 ? "exit procedure could allocate" : "?");
  delete s;
}

TEST(Faults, ExitProceduresStillGetMemoryAfterTheHeapRanOut) {
#ifdef DISKLIST_SANITIZED
  GTEST_SKIP() << "under the sanitizers: their shadow memory takes terabytes of address space, so no address-space limit leaves room to run";
#endif

  // The limit lies 64 MiB above what the child already has mapped, so the loop fails soon. It is
  // set in the child because a lowered hard limit cannot be raised again without privilege.
  EXPECT_EXIT(
      {
        InstallFaultHandlers();
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = rlim_t(VmSizeBytes() + 64 * (1 << 20));
        setrlimit(RLIMIT_AS, &rl);
        ExitProcSlot = AllocateInExitProcedure;
        // Small blocks, kept, so that no room is left anywhere.
        for (;;) g_kept = new char[1000];
      },
      testing::ExitedWithCode(203), "exit procedure could allocate");
}

// Load addresses change from run to run; an offset from the load base does not, and fits the 32
// bits of an error address.
TEST(Faults, CodeOffsetIsRelativeToTheLoadBase) {
  uint32_t here = CodeOffset(reinterpret_cast<const void*>(&ReportAddress));
  EXPECT_GT(here, 0u);
  EXPECT_LT(here, CodeOffset(&etext));
}

// ---- heap ----------------------------------------------------------------

TEST(Heap, ZeroBytesGiveNothing) {
  EXPECT_EQ(GetMem(0), nullptr);
  FreeMem(nullptr, 0);
}

TEST(Heap, FreeSpaceFollowsTheAddressSpaceLimitAndAllocations) {
#ifdef DISKLIST_SANITIZED
  GTEST_SKIP() << "under the sanitizers: their shadow memory takes terabytes of address space, so no address-space limit leaves room to run";
#endif

  constexpr int64_t kMiB = 1 << 20;
  // With 256 MiB of headroom the first figure must lie above 200 and not exceed 256. Taking 64 MiB
  // has to lower it by at least 60, which leaves 4 MiB of slack for what the allocator does in
  // between. The child prints both figures, so that a failure can be read.
  EXPECT_EXIT(
      {
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = rlim_t(VmSizeBytes() + 256 * kMiB);
        setrlimit(RLIMIT_AS, &rl);
        usleep(20 * 1000);  // past the figure the parent may have kept
        int64_t before = MemAvail();
        void* p = GetMem(64 * kMiB);
        int64_t after = MemAvail();
        bool ok = before <= 256 * kMiB && before > 200 * kMiB && after <= before - 60 * kMiB &&
                  MaxAvail() <= before;
        fprintf(stderr, "before %lld after %lld\n", (long long)before, (long long)after);
        FreeMem(p, 64 * kMiB);
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Heap, WhatIsReportedFreeCanBeTakenUnderALimit) {
#ifdef DISKLIST_SANITIZED
  GTEST_SKIP() << "under the sanitizers: their shadow memory takes terabytes of address space, so no address-space limit leaves room to run";
#endif

  // A load takes lines while the largest block is above its reserve; under
  // a limit that must end the loop, never a failed allocation.
  constexpr int64_t kMiB = 1 << 20;
  // The reserve is the larger of the block size and 5120 bytes: blocks of 48 and 300 bytes stop at
  // 5120, those of 10240 at their own size. Nothing is freed, so the loop ends only when MaxAvail
  // falls; a failed GetMem would end the child with 203.
  for (size_t block : {size_t(48), size_t(300), size_t(10240)}) {
    EXPECT_EXIT(
        {
          InstallFaultHandlers();
          struct rlimit rl;
          rl.rlim_cur = rl.rlim_max = rlim_t(VmSizeBytes() + 24 * kMiB);
          setrlimit(RLIMIT_AS, &rl);
          usleep(20 * 1000);
          int64_t keep = int64_t(block) > 5120 ? int64_t(block) : 5120;
          while (MaxAvail() > keep) GetMem(block);
          _exit(0);
        },
        testing::ExitedWithCode(0), "")
        << block << "-byte blocks";
  }
}

// ---- command line --------------------------------------------------------

struct CommandLineRow {
  const char* Name;
  // Without the program's name, which the test puts in front as argument 0.
  std::vector<std::string> Args;
  std::vector<std::string> Params;  // in code page 866
};

// An argument of blanks alone vanishes like an empty one and takes no number: of "", "x" and two
// blanks, "x" becomes parameter 1.
TEST(CommandLine, ConvertEachArgument) {
  const CommandLineRow rows[] = {
      {"plain words", {"/Comp", "new.lst", "old.lst"}, {"/Comp", "new.lst", "old.lst"}},
      {"an argument stays one word, blanks and all", {"a b\tc", "My Documents"}, {"a b\tc", "My Documents"}},
      {"empty arguments vanish", {"", "x", "  "}, {"x"}},
      {"quotes mean nothing", {"\"a", "b\""}, {"\"a", "b\""}},
      // "Привет" in UTF-8 becomes its code page 866 bytes.
      {"UTF-8 Cyrillic", {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}, {"\x8F\xE0\xA8\xA2\xA5\xE2"}},
      {"invalid UTF-8 taken raw", {"\x8F\xE0\xA8"}, {"\x8F\xE0\xA8"}},
      // "café": é has no code page 866 byte.
      {"missing character becomes ?", {"caf\xC3\xA9"}, {"caf?"}},
  };
  for (const CommandLineRow& row : rows) {
    std::vector<char*> argv{const_cast<char*>("disklist")};
    for (const std::string& a : row.Args) argv.push_back(const_cast<char*>(a.c_str()));
    std::string error;
    ASSERT_EQ(CommandLineStart(int(argv.size()), argv.data(), error), 0) << row.Name;
    // The count must be right before the parameters are compared one by one; indexes past the end
    // and below zero give an empty string.
    ASSERT_EQ(ParamCount(), int(row.Params.size())) << row.Name;
    for (size_t i = 0; i < row.Params.size(); i++) EXPECT_EQ(ParamStr(int(i + 1)), row.Params[i]) << row.Name;
    EXPECT_EQ(ParamStr(int(row.Params.size() + 1)), "") << row.Name;
    EXPECT_EQ(ParamStr(-1), "") << row.Name;
  }
}

// The limit counts the blank that joins two arguments: 200 + 1 + 54 makes 255 and fits, one
// character more makes 256. The first is tried on CommandLineStart, the second on RuntimeStart,
// which also prints the message and returns 1.
TEST(CommandLine, LongerThan255StopsTheStart) {
  std::string a(200, 'a'), b(54, 'b'), c(55, 'c');
  char* fits[] = {const_cast<char*>("disklist"), a.data(), b.data(), nullptr};  // 200 + 1 + 54
  std::string error;
  EXPECT_EQ(CommandLineStart(3, fits, error), 0);
  EXPECT_EQ(ParamStr(2).Length(), 54);
  char* over[] = {const_cast<char*>("disklist"), a.data(), c.data(), nullptr};  // 256
  testing::internal::CaptureStderr();
  int r = RuntimeStart(3, over);
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(console, "disklist: the command line is longer than 255 characters\r\n");
}

}  // namespace
