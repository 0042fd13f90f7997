// The console is standard error, gathered in a static buffer (so that it
// still works when the heap is exhausted); the keyboard is standard input.
#include "platform/console.h"

#include <errno.h>
#include <unistd.h>

#include "platform/runtime.h"
#include "platform/runtime_parts.h"
#include "platform/vectors.h"
#include "text/code_page.h"

namespace {

// The coarse clock lags by up to one tick (10 ms on the slowest kernels),
// so passing on after 40 of its milliseconds keeps every byte under 50.
constexpr int64_t kPassOnMs = 40;

char g_buf[16384];
size_t g_len = 0;       // bytes gathered
size_t g_sent = 0;      // of those, bytes already passed on by a flush in progress
int64_t g_lastPassOn = 0;

void Room(size_t n) {
  if (g_len + n > sizeof(g_buf)) ConsoleFlush();
}

void PutUtf8(uint32_t cp) {
  if (cp < 0x80) {
    g_buf[g_len++] = char(cp);
  } else if (cp < 0x800) {
    g_buf[g_len++] = char(0xC0 | (cp >> 6));
    g_buf[g_len++] = char(0x80 | (cp & 0x3F));
  } else {
    g_buf[g_len++] = char(0xE0 | (cp >> 12));
    g_buf[g_len++] = char(0x80 | ((cp >> 6) & 0x3F));
    g_buf[g_len++] = char(0x80 | (cp & 0x3F));
  }
}

void PassOnIfDue(bool lineEnd) {
  int64_t now = CoarseMilliseconds();
  if (lineEnd || now - g_lastPassOn >= kPassOnMs) ConsoleFlush();
}

}  // namespace

void ConsoleStart() { SetIntVec(0x1B, ConsoleBreakHandler); }

void ConsoleOut(std::string_view bytes) {
  PollSignals();
  bool lineEnd = false;
  for (unsigned char c : bytes) {
    Room(3);
    PutUtf8(Cp866ToUnicode(c));
    if (c == '\n') lineEnd = true;
  }
  PassOnIfDue(lineEnd);
}

void ConsoleOutRaw(const char* bytes, size_t n) {
  PollSignals();
  for (size_t i = 0; i < n; i++) {
    Room(1);
    g_buf[g_len++] = bytes[i];
  }
  PassOnIfDue(false);
}

void ConsoleFlush() {
  // g_sent moves as bytes go out, so a Halt from a safe point inside this
  // loop flushes the rest instead of writing the same bytes twice.
  while (g_sent < g_len) {
    ssize_t n = write(2, g_buf + g_sent, g_len - g_sent);
    if (n > 0) {
      g_sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      PollSignals();
    } else {
      break;  // a console that cannot be written loses the text, as a screen would
    }
  }
  g_len = 0;
  g_sent = 0;
  g_lastPassOn = CoarseMilliseconds();
}

bool ConsoleIsTerminal() { return isatty(2) == 1; }

Str255 KeyboardReadLine() {
  PollSignals();
  ConsoleFlush();
  Str255 line;
  // One byte at a time: the keyboard takes no more of standard input than its line.
  for (;;) {
    // Input that never brings a line end (/dev/zero) must not shut out a
    // termination request.
    PollSignals();
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (c != '\r') line.Append(c);
  }
  return line;
}
