// The console on standard error, the keyboard on standard input, the
// screen's escape sequences, and the local clock.
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/io/screen.h"

namespace {

// Standard error sent to a file (or a terminal) for the life of the
// object, starting on a fresh console line.
struct ConsoleCapture {
  int Saved = -1;
  char Path[32] = "/tmp/console_XXXXXX";
  int Fd = -1;
  int Master = -1;
  // The console is emptied before the switch, so text gathered earlier goes to the old standard
  // error, not into the capture. With terminal set, Fd is the slave side of a pseudo-terminal and
  // Master the side read here, made non-blocking so that Seen ends when nothing more waits.
  explicit ConsoleCapture(bool terminal = false) {
    ConsoleEndLine();
    ConsoleFlush();
    if (terminal) {
      openpty(&Master, &Fd, nullptr, nullptr, nullptr);
      fcntl(Master, F_SETFL, O_NONBLOCK);
    } else {
      Fd = mkstemp(Path);
    }
    Saved = dup(2);
    dup2(Fd, 2);
  }
  // Text still gathered is passed on while descriptor 2 leads to the capture; were the descriptor
  // restored first, it would end up on the real standard error.
  ~ConsoleCapture() {
    ConsoleEndLine();
    ConsoleFlush();
    dup2(Saved, 2);
    close(Saved);
    close(Fd);
    if (Master >= 0)
      close(Master);
    else
      unlink(Path);
  }
  // Returns what reached standard error so far, without flushing.
  std::string Seen() {
    char buf[4096];
    ssize_t n;
    // Reading a terminal takes the bytes away, so they add up in Read from call to call. The file
    // is read from offset 0 with pread, which leaves alone the offset that descriptor 2 shares
    // with Fd; moving it would shift the console's next write.
    if (Master >= 0) {
      while ((n = read(Master, buf, sizeof buf)) > 0) Read.append(buf, size_t(n));
      return Read;
    }
    std::string s;
    off_t at = 0;
    while ((n = pread(Fd, buf, sizeof buf, at)) > 0) {
      s.append(buf, size_t(n));
      at += n;
    }
    return s;
  }
  std::string Read;  // what a terminal gave so far
};

struct ConsoleRow {
  const char* Name;
  std::string Cp866;
  std::string Utf8;
};

TEST(Console, ShowsCodePage866AsUtf8AndPassesLineEndsThrough) {
  const ConsoleRow rows[] = {
      {"CR LF line", "Ok!\r\n", "Ok!\r\n"},
      {"lone CR at the end", "12 files\r", "12 files\r"},
      // "Программа" / "ОШИБКА": code page 866 letters become two-byte UTF-8.
      {"Russian", "\x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xA0", "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0"},
      {"box drawing and Yo", "\xC9\xF0", "\xE2\x95\x94\xD0\x81"},
  };
  for (const ConsoleRow& row : rows) {
    ConsoleCapture cap;
    ConsoleOut(row.Cp866);
    ConsoleFlush();
    EXPECT_EQ(cap.Seen(), row.Utf8) << row.Name;
  }
}

TEST(Console, GathersUntilALineEndOrFlush) {
  ConsoleCapture cap;
  ConsoleOut("Scanning path: C:\\ ...");
  EXPECT_EQ(cap.Seen(), "") << "text is gathered, not written at once";
  ConsoleOut("\r\n");
  EXPECT_EQ(cap.Seen(), "Scanning path: C:\\ ...\r\n");
  ConsoleOut("last");
  ConsoleFlush();
  EXPECT_EQ(cap.Seen(), "Scanning path: C:\\ ...\r\nlast");
}

struct RewriteRow {
  const char* Name;
  std::vector<std::string> Writes;
  std::string Seen;  // after a flush
};

TEST(Console, ARewrittenLineIsPassedOnAsTheScreenShowsIt) {
  const RewriteRow rows[] = {
      {"progress from the line start", {"\rFiles:      1 Dirs:    1", "\rFiles:      2", "\rFiles:      3", "\r\n"},
       "\rFiles:      3 Dirs:    1\r\n"},
      {"text before the first CR", {"scanning C:\\\r", "done\r\n"}, "scanning C:\\\rdonening C:\\\r\n"},
      {"flushed mid-line", {"\r1 file", "\r2 files"}, "\r2 files"},
      {"a rewrite that ends the line", {"\r1 file", "\r2 files\r\nnext"}, "\r2 files\r\nnext"},
      {"a rewrite with a CR inside", {"\r1 file", "\r2 files\rX"}, "\rX files"},
      {"Russian letters keep their columns", {"\r\x94\xA0\xA9\xAB\xAE\xA2: 1", "\r\x94\xA0\xA9\xAB\xAE\xA2: 2\r\n"},
       "\r\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xBE\xD0\xB2: 2\r\n"},
  };
  for (const RewriteRow& row : rows) {
    SCOPED_TRACE(row.Name);
    ConsoleCapture cap;
    for (const std::string& w : row.Writes) ConsoleOut(w);
    ConsoleFlush();
    EXPECT_EQ(cap.Seen(), row.Seen);
  }
}

TEST(Console, EndLineEndsOnlyALineThatHoldsSomething) {
  ConsoleCapture cap;
  ConsoleEndLine();
  ConsoleOut("\rFiles:      7");
  // The line holds text, so CR LF is added; the second call finds a fresh line and adds nothing.
  ConsoleEndLine();
  ConsoleEndLine();
  ConsoleOut("Left out\r\n");
  ConsoleFlush();
  EXPECT_EQ(cap.Seen(), "\rFiles:      7\r\nLeft out\r\n");
}

TEST(Console, GatheredTextIsPassedOnOnceItIs50msOld) {
  ConsoleCapture cap;
  ConsoleOut("Scanning ");
  usleep(60 * 1000);
  // The age is looked at when text comes in: this write finds the first part 60 ms old and sends
  // both, without a flush.
  ConsoleOut("path");
  EXPECT_EQ(cap.Seen(), "Scanning path");
}

TEST(Console, NoGatheredTextIsOlderThan50msWhenTheNextWriteComes) {
  // The console's clock ticks coarsely; whatever the phase of its tick, a
  // write 50 ms after the last pass-on must pass everything on.
  for (int trial = 0; trial < 8; trial++) {
    ConsoleCapture cap;
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    ConsoleFlush();
    ConsoleOut("1 file, ");
    // The deadline is an absolute time 50 ms after the reading above. tv_nsec must stay below a
    // second: 980,000,000 plus 50,000,000 becomes one more second and 30,000,000.
    at.tv_nsec += 50 * 1000 * 1000;
    if (at.tv_nsec >= 1000 * 1000 * 1000) {
      at.tv_sec++;
      at.tv_nsec -= 1000 * 1000 * 1000;
    }
    // A signal can cut the sleep short; since the deadline is absolute, the loop resumes it
    // without adding time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
    ConsoleOut("2 files");
    ASSERT_EQ(cap.Seen(), "1 file, 2 files") << "trial " << trial;
  }
}

// Rewrites the progress line every 5 ms for the given time; returns how
// many states of it reached the console before the line ended.
int PassedOnStates(ConsoleCapture& cap, int ms) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 0;; i++) {
    ConsoleOut("\rFiles: " + std::to_string(i));
    usleep(5000);
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 2.9 s to 3.1 s gives 1000 - 800 = 200 ms.
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= ms) break;
  }
  std::string seen = cap.Seen();
  int states = 0;
  // Every state starts with one CR and the line is never ended here, so the CRs count the states.
  for (char c : seen) states += c == '\r';
  return states;
}

TEST(Console, ProgressToAFileGoesOutAtMostOnceASecond) {
  ConsoleCapture cap;
  int states = PassedOnStates(cap, 2500);
  EXPECT_GE(states, 1);
  // In 2.5 seconds there is room for at most three pass-ons spaced a second apart.
  EXPECT_LE(states, 3);
}

TEST(Console, ProgressToATerminalGoesOutInItsLatestStateAtEachPassOn) {
  ConsoleCapture cap(true);
  int states = PassedOnStates(cap, 500);
  // Every 40 to 50 ms, not each of the hundred rewrites.
  EXPECT_GE(states, 4);
  EXPECT_LE(states, 30);
}

TEST(Console, TextLongerThanTheBufferArrivesWhole) {
  std::string cp866, utf8;
  // One byte of code page 866 becomes two of UTF-8, so 30000 bytes go in and 60000 have to come
  // out.
  for (int i = 0; i < 30000; i++) {
    cp866 += "\xAF";  // "п"
    utf8 += "\xD0\xBF";
  }
  ConsoleCapture cap;
  ConsoleOut(cp866);
  ConsoleFlush();
  EXPECT_EQ(cap.Seen(), utf8);
}

TEST(Console, ScreenCodesOnlyOnATerminal) {
  {
    ConsoleCapture cap;
    SetTextMode3();
    SetTextColor(4);
    Sound(360);
    NoSound();
    ConsoleFlush();
    EXPECT_EQ(cap.Seen(), "") << "a redirected console gets no escape sequences";
  }
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ConsoleFlush();
  int saved = dup(2);
  dup2(slave, 2);
  SetTextMode3();
  SetTextColor(4);
  SetTextColor(15);
  SetTextColor(7);
  Sound(360);
  // Flushed before descriptor 2 goes back, or sequences still gathered would miss the terminal.
  ConsoleFlush();
  dup2(saved, 2);
  close(saved);
  close(slave);
  std::string seen;
  char buf[256];
  ssize_t n;
  fcntl(master, F_SETFL, O_NONBLOCK);
  while ((n = read(master, buf, sizeof buf)) > 0) seen.append(buf, size_t(n));
  close(master);
  // Color numbers are the DOS ones, so red is 4 there but 31 here; 15 turns into bold white, 7
  // into a plain reset, and Sound into one BEL.
  EXPECT_EQ(seen, "\x1B[0m\x1B[2J\x1B[H\x1B[0;31m\x1B[1;37m\x1B[0m\x07");
}

TEST(Keyboard, ReadsLinesOfStandardInputUntilItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string input = "first\r\nsecond\n\nlast";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
  // With the writing end closed, the fifth read meets the end of input instead of waiting. The
  // last line has no line end and still counts.
  close(fds[1]);
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  EXPECT_EQ(KeyboardReadLine(), "first");
  EXPECT_EQ(KeyboardReadLine(), "second");
  EXPECT_EQ(KeyboardReadLine(), "");
  EXPECT_EQ(KeyboardReadLine(), "last");
  EXPECT_EQ(KeyboardReadLine(), "") << "end of input ends the wait";
  dup2(saved, 0);
  close(saved);
}

TEST(Clock, LocalTimeFollowsTZ) {
  // Nine hours east of UTC, with no daylight saving and no zone files needed.
  setenv("TZ", "XST-9", 1);
  for (int attempt = 0; attempt < 3; attempt++) {
    time_t now = time(nullptr) + 9 * 3600;
    struct tm expect;
    gmtime_r(&now, &expect);
    uint16_t y, mo, d, h, mi, s;
    GetDate(y, mo, d);
    GetTime(h, mi, s);
    // The date is fetched before the time, so an equal second shows that no minute or midnight was
    // crossed since expect was worked out.
    if (s != expect.tm_sec) continue;  // the second turned over in between
    EXPECT_EQ(y, expect.tm_year + 1900);
    EXPECT_EQ(mo, expect.tm_mon + 1);
    EXPECT_EQ(d, expect.tm_mday);
    EXPECT_EQ(h, expect.tm_hour);
    EXPECT_EQ(mi, expect.tm_min);
    return;
  }
  FAIL() << "the clock never agreed with the host to the second";
}

}  // namespace
