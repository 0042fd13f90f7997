// Signals that reach a test's process from outside while it waits: sent by
// a child of its own, so the wait under test is the only thing running.
// POSIX only, like the tests that include it.
#pragma once

#include <signal.h>
#include <unistd.h>

// Whether the first signal goes at once or after one gap.
enum class FirstSignal : bool { AfterGap, AtOnce };

// Sends sig to the calling process times times, gapMs apart, from a child
// that ends when done or when the caller is gone. A fork that fails sends
// nothing; never fails otherwise.
inline void SignalFromChild(int sig, int times = 1, int gapMs = 100, FirstSignal first = FirstSignal::AfterGap) {
  pid_t parent = getpid();
  if (fork() != 0) return;
  for (int i = 0; i < times; i++) {
    if (i > 0 || first == FirstSignal::AfterGap) usleep(useconds_t(gapMs) * 1000);
    if (getppid() != parent) break;  // its number may be another's by now
    kill(parent, sig);
  }
  _exit(0);
}
