#include "errors/break_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/runtime/runtime.h"
#include "platform/start/start.h"
#include "platform/runtime/vectors.h"

namespace {

void OtherHandler() {}
void OtherExit() {}

TEST(BreakGuard, TakesAndGivesBackVectorAndSlot) {
  SetIntVec(0x1B, OtherHandler);
  ExitProcSlot = OtherExit;
  BreakGuardStart();
  EXPECT_EQ(GetIntVec(0x1B), &BreakGuardHook);
  EXPECT_EQ(ExitProcSlot, &BreakGuardExit);
  BreakGuardExit();
  EXPECT_EQ(GetIntVec(0x1B), &OtherHandler);
  EXPECT_EQ(ExitProcSlot, &OtherExit);
  ExitProcSlot = nullptr;
}

TEST(BreakGuard, PollReportsAndClearsPresses) {
  BreakCount = 0;
  EXPECT_FALSE(BreakPressed());
  for (int i = 0; i < 8; ++i) BreakGuardHook();
  EXPECT_EQ(BreakCount, 8);
  EXPECT_TRUE(BreakPressed());
  EXPECT_EQ(BreakCount, 0);
  EXPECT_FALSE(BreakPressed());
}

char Prog[] = "break_guard_test";
char* Argv[] = {Prog, nullptr};

// Exits 0 when the pending SIGINTs were counted by the poll, and only once.
void EightPressesThenPoll() {
  if (RuntimeStart(1, Argv) != 0) _exit(2);
  BreakGuardStart();
  for (int i = 0; i < 8; ++i) kill(getpid(), SIGINT);
  bool first = BreakPressed();
  bool second = BreakPressed();
  _exit(first && !second ? 0 : 1);
}

TEST(BreakGuard, EightSignalsAreCountedByThePoll) {
  EXPECT_EXIT(EightPressesThenPoll(), testing::ExitedWithCode(0), "");
}

void ChainAfterTheGuard() { fputs(GetIntVec(0x1B) == &OtherHandler ? "chain, vector back\n" : "chain\n", stderr); }

// The halt goes through the exit slot: the guard's exit procedure first,
// then what held the slot before it, with vector 1Bh given back.
void NinePressesThenSafePoint() {
  if (RuntimeStart(1, Argv) != 0) _exit(2);
  SetIntVec(0x1B, OtherHandler);
  ExitProcSlot = ChainAfterTheGuard;
  BreakGuardStart();
  for (int i = 0; i < 9; ++i) kill(getpid(), SIGINT);
  PollSignals();
  _exit(1);
}

TEST(BreakGuard, NinthSignalWithoutAPollHaltsWithZero) {
  EXPECT_EXIT(NinePressesThenSafePoint(), testing::ExitedWithCode(0), "chain, vector back\n");
}

// A poll in between starts the count again: 5 + 5 presses do not halt.
void FiveAndFive() {
  if (RuntimeStart(1, Argv) != 0) _exit(2);
  BreakGuardStart();
  for (int i = 0; i < 5; ++i) kill(getpid(), SIGINT);
  if (!BreakPressed()) _exit(3);
  for (int i = 0; i < 5; ++i) kill(getpid(), SIGINT);
  PollSignals();
  _exit(BreakCount == 5 ? 4 : 5);
}

TEST(BreakGuard, APollBetweenPressesStartsTheCountAgain) {
  EXPECT_EXIT(FiveAndFive(), testing::ExitedWithCode(4), "");
}

}  // namespace
