#include "errors/exit_chain.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Ran;

void ProcA() { Ran += 'A'; }
void ProcB() { Ran += 'B'; }
void ProcC() { Ran += 'C'; }
void ProcD() { Ran += 'D'; }
void ProcZ() { Ran += 'Z'; }
void RegistersD() {
  Ran += 'R';
  AddExitProc(ProcD);
}
void Before() { Ran += '!'; }
void TakesTheSlot() {
  Ran += 'T';
  ExitProcSlot = ProcZ;
}

// Starts the chain over a known previous slot, runs it as the run-time
// would (emptying the slot first) and returns the order of the calls.
struct ChainRun {
  std::string order;
  ExitProc slotAfter;
};
template <typename Register>
ChainRun StartAndRun(Register reg) {
  Ran.clear();
  ExitProcSlot = Before;
  ExitChainStart();
  EXPECT_EQ(ExitProcSlot, &RunExitChain);
  EXPECT_EQ(SavedExitProc, &Before);
  reg();
  ExitProc p = ExitProcSlot;
  ExitProcSlot = nullptr;
  p();
  EXPECT_EQ(ExitChain, nullptr) << "the chain is released";
  return {Ran, ExitProcSlot};
}

TEST(ExitChain, RunsLastRegisteredFirst) {
  struct Row {
    const char* name;
    void (*reg)();
    const char* order;
  } rows[] = {
      {"nothing registered", [] {}, ""},
      {"A B C", [] { AddExitProc(ProcA); AddExitProc(ProcB); AddExitProc(ProcC); }, "CBA"},
      {"inserted at 1 runs last",
       [] { AddExitProc(ProcA); AddExitProc(ProcB); InsertExitProc(ProcZ, 1); AddExitProc(ProcC); }, "CBAZ"},
      {"inserted beyond the end wraps", [] { AddExitProc(ProcA); AddExitProc(ProcB); InsertExitProc(ProcZ, 3); }, "ZBA"},
      {"registered while running runs next",
       [] { AddExitProc(ProcA); AddExitProc(RegistersD); AddExitProc(ProcC); }, "CRDA"},
  };
  for (const auto& r : rows) {
    ChainRun run = StartAndRun(r.reg);
    EXPECT_EQ(run.order, r.order) << r.name;
    EXPECT_EQ(run.slotAfter, &Before) << r.name;
  }
}

TEST(ExitChain, SlotIsRestoredWhateverAProcedureDid) {
  ChainRun run = StartAndRun([] {
    AddExitProc(ProcA);
    AddExitProc(TakesTheSlot);
  });
  EXPECT_EQ(run.order, "TA");
  EXPECT_EQ(run.slotAfter, &Before);
}

// Writes s to stderr at once: the process ends without flushing the C
// run-time's buffers, and the Windows one buffers a redirected stderr.
void Say(const char* s) {
  fputs(s, stderr);
  fflush(stderr);
}

// The run-time itself calls the runner at Halt: the saved slot runs after
// the chain, and the process ends with the code.
TEST(ExitChain, HaltRunsTheChainThenTheSavedSlot) {
  EXPECT_EXIT(
      {
        ExitProcSlot = [] { Say("saved\n"); };
        ExitChainStart();
        AddExitProc([] { Say("first\n"); });
        AddExitProc([] { Say("second\n"); });
        Halt(3);
      },
      testing::ExitedWithCode(3), "second\nfirst\nsaved\n");
}

}  // namespace
