// The text module's two calls into the platform: the console writes and the
// current date. The console is standard error, captured here in a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/runtime/console.h"
#include "text/console_write.h"
#include "text/current_date.h"
#include "text/dates.h"
#include "text/strings.h"

namespace {

// Returns the bytes that reach standard error while write runs.
std::string Captured(const std::function<void()>& write) {
  // A fresh line, so that no earlier lone CR makes this text a rewrite.
  ConsoleEndLine();
  ConsoleFlush();
  char path[] = "/tmp/text_console_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  int saved = dup(2);
  dup2(fd, 2);
  write();
  ConsoleFlush();
  dup2(saved, 2);
  close(saved);
  std::string out;
  char buf[1024];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fd);
  unlink(path);
  return out;
}

TEST(ConsoleWriteLn, LineEndsAndTheCutAt255) {
  struct Case {
    const char* Name;
    std::string In;
    std::string Want;
  };
  const Case cases[] = {
      {"empty text: CR LF only", "", "\r\n"},
      {"short text", "abc", "abc\r\n"},
      {"253 bytes keep both", std::string(253, 'a'), std::string(253, 'a') + "\r\n"},
      {"254 bytes keep the CR only", std::string(254, 'b'), std::string(254, 'b') + "\r"},
      {"255 bytes get no line end", std::string(255, 'c'), std::string(255, 'c')},
      {"longer text cut to 255", std::string(300, 'd'), std::string(255, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Captured([&] { ConsoleWriteLn(c.In); }), c.Want);
  }
}

TEST(ConsoleWrite, NoLineEndAdded) {
  EXPECT_EQ(Captured([] {
              ConsoleWrite("Files: 1");
              ConsoleWrite("\rFiles: 2");
            }),
            "Files: 1\rFiles: 2");
}

TEST(QuietOutput, SilencesBothWrites) {
  ASSERT_FALSE(QuietOutput);
  QuietOutput = true;
  std::string out = Captured([] {
    ConsoleWrite("x");
    ConsoleWriteLn("");
    ConsoleWriteLn("y");
  });
  QuietOutput = false;
  EXPECT_EQ(out, "");
}

PackedDateTime PackedOf(time_t t) {
  struct tm l = {};
  localtime_r(&t, &l);
  return PackDateTime(DateTimeFields{uint16_t(l.tm_year + 1900), uint16_t(l.tm_mon + 1), uint16_t(l.tm_mday),
                                     uint16_t(l.tm_hour), uint16_t(l.tm_min), uint16_t(l.tm_sec)});
}

TEST(CurrentDateTime, IsTheLocalClockPacked) {
  time_t before = time(nullptr);
  PackedDateTime now = CurrentDateTime();
  time_t after = time(nullptr);
  EXPECT_GE(now, PackedOf(before));
  EXPECT_LE(now, PackedOf(after));
  EXPECT_GE(UnpackDateTime(now).Year, 2020);
}

}  // namespace
