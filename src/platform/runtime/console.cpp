// The console is standard error, gathered in a static buffer (so that it
// still works when the heap is exhausted); the keyboard is standard input.
//
// A line rewritten with lone carriage returns (the progress) is kept as the
// picture a screen would show and passed on in its latest state only: at
// every pass-on to a terminal, at most once a second to a file or pipe, and
// always when the line ends or the console is flushed. A console saved to a
// log then holds what a screen showed, not every rewrite.
#include "platform/runtime/console.h"

#include <cstring>

#include "platform/runtime/clock.h"
#include "platform/host.h"
#include "platform/runtime/signals.h"
#include "platform/runtime/vectors.h"
#include "text/code_page.h"

namespace {

// The coarse clock lags by up to one tick (10 ms on the slowest kernels),
// so passing on after 40 of its milliseconds keeps every byte under 50.
constexpr int64_t kPassOnMs = 40;
// A rewritten line goes to a file or pipe at most this often.
constexpr int64_t kLogRewriteMs = 1000;
// The widest line whose picture is kept; a wider one is passed on as written.
constexpr size_t kLineMax = 1024;

char g_buf[16384];
size_t g_len = 0;       // bytes gathered
size_t g_sent = 0;      // of those, bytes already passed on by a flush in progress
int64_t g_lastPassOn = 0;

// The current line, as a screen shows it (code page 866, one byte a column).
enum LineState : uint8_t {
  LineClean,      // written straight through; the picture only follows it
  LineRewriting,  // rewritten after a lone CR: only the picture changes
  LineUntracked,  // raw bytes or too wide: written straight through
};
uint8_t g_line[kLineMax];
size_t g_width = 0;         // columns of the picture
size_t g_col = 0;           // the cursor's column
LineState g_state = LineClean;
bool g_afterCr = false;     // the last byte was a CR
bool g_lineHasBytes = false;
bool g_pictureDirty = false;  // the picture changed since it was last passed on
int64_t g_pictureClock = 0;   // when the picture was last passed on (or began)

// Writes the gathered bytes out; a console that cannot be written loses
// the text, as a screen would.
void WriteGathered() {
  // g_sent moves as bytes go out, so a Halt from a safe point inside this
  // loop flushes the rest instead of writing the same bytes twice.
  while (g_sent < g_len) {
    size_t put = 0;
    HostStatus s = HostConsoleWrite(g_buf + g_sent, g_len - g_sent, put);
    if (s == HostStatus::Ok && put > 0) {
      g_sent += put;
    } else if (s == HostStatus::Interrupted) {
      PollSignals();
    } else {
      break;
    }
  }
  g_len = 0;
  g_sent = 0;
  g_lastPassOn = CoarseMilliseconds();
}

void Room(size_t n) {
  if (g_len + n > sizeof(g_buf)) WriteGathered();
}

void PutConverted(uint8_t c) {
  Room(Utf8OfCp866Max);
  g_len += EncodeUtf8(Cp866ToUnicode(c), g_buf + g_len);
}

// Puts the picture of a rewritten line into the gathered bytes.
void PassOnPicture() {
  if (!g_pictureDirty) return;
  Room(1);
  g_buf[g_len++] = '\r';
  for (size_t i = 0; i < g_width; i++) PutConverted(g_line[i]);
  g_pictureDirty = false;
  g_pictureClock = CoarseMilliseconds();
}

void Paint(uint8_t c) {
  g_line[g_col++] = c;
  if (g_col > g_width) g_width = g_col;
}

void EndOfLine(bool withCr) {
  if (g_state == LineRewriting) PassOnPicture();
  Room(2);
  if (withCr && g_state == LineRewriting) g_buf[g_len++] = '\r';
  g_buf[g_len++] = '\n';
  g_state = LineClean;
  g_width = 0;
  g_col = 0;
  g_afterCr = false;
  g_lineHasBytes = false;
  g_pictureDirty = false;
}

void Take(uint8_t c) {
  if (c == '\n') {
    EndOfLine(g_afterCr);
    return;
  }
  g_lineHasBytes = true;
  bool lonePrevCr = g_afterCr;
  g_afterCr = c == '\r';
  if (g_state == LineUntracked) {
    PutConverted(c);
    return;
  }
  if (c == '\r') {
    // In a clean line the CR goes out at once: it may be the CR of a CR LF.
    if (g_state == LineClean) PutConverted(c);
    g_col = 0;
    return;
  }
  if (g_state == LineClean && lonePrevCr) {
    // The line is being rewritten: from here on only its picture changes.
    // The CR just gathered is dropped, as the picture brings its own.
    if (g_len > g_sent && g_buf[g_len - 1] == '\r') g_len--;
    g_state = LineRewriting;
    g_pictureClock = CoarseMilliseconds();
  }
  if (g_col >= kLineMax) {
    // Too wide to keep: the picture so far goes out, the rest as written.
    if (g_state == LineRewriting) PassOnPicture();
    g_state = LineUntracked;
    PutConverted(c);
    return;
  }
  Paint(c);
  if (g_state == LineClean)
    PutConverted(c);
  else
    g_pictureDirty = true;
}

void PassOnIfDue(bool lineEnd) {
  int64_t now = CoarseMilliseconds();
  if (!lineEnd && now - g_lastPassOn < kPassOnMs) return;
  if (g_pictureDirty && (ConsoleIsTerminal() || now - g_pictureClock >= kLogRewriteMs)) PassOnPicture();
  WriteGathered();
}

// A line being rewritten and rewritten whole again (the progress, once per
// entry of millions): the picture taken at once, as Take would paint it.
bool RewroteWhole(std::string_view bytes) {
  if (g_state != LineRewriting || bytes.size() < 2 || bytes.size() > kLineMax || bytes[0] != '\r') return false;
  for (size_t i = 1; i < bytes.size(); i++)
    if (bytes[i] == '\r' || bytes[i] == '\n') return false;
  size_t n = bytes.size() - 1;
  std::memcpy(g_line, bytes.data() + 1, n);
  g_col = n;
  if (n > g_width) g_width = n;
  g_afterCr = false;
  g_lineHasBytes = true;
  g_pictureDirty = true;
  return true;
}

}  // namespace

void ConsoleStart() { SetIntVec(0x1B, ConsoleBreakHandler); }

void ConsoleOut(std::string_view bytes) {
  PollSignals();
  if (RewroteWhole(bytes)) {
    PassOnIfDue(false);
    return;
  }
  bool lineEnd = false;
  for (unsigned char c : bytes) {
    Take(c);
    if (c == '\n') lineEnd = true;
  }
  PassOnIfDue(lineEnd);
}

void ConsoleOutRaw(const char* bytes, size_t n) {
  PollSignals();
  if (g_state == LineRewriting) PassOnPicture();
  for (size_t i = 0; i < n; i++) {
    Room(1);
    g_buf[g_len++] = bytes[i];
    if (bytes[i] == '\n') {
      g_state = LineClean;
      g_width = g_col = 0;
      g_afterCr = g_lineHasBytes = false;
    } else {
      g_state = LineUntracked;
      g_lineHasBytes = true;
    }
  }
  PassOnIfDue(false);
}

void ConsoleEndLine() {
  if (g_lineHasBytes) ConsoleOut("\r\n");
}

void ConsoleFlush() {
  PassOnPicture();
  WriteGathered();
}

bool ConsoleIsTerminal() { return HostConsoleIsTerminal(); }

Str255 KeyboardReadLine() {
  PollSignals();
  ConsoleFlush();
  Str255 line;
  // One byte at a time: the keyboard takes no more of standard input than its line.
  for (;;) {
    // Input that never brings a line end (/dev/zero) must not shut out a
    // termination request.
    PollSignals();
    char c = 0;
    bool got = false;
    HostStatus s = HostReadInputByte(c, got);
    if (s == HostStatus::Interrupted) continue;
    if (s != HostStatus::Ok || !got || c == '\n') break;
    if (c != '\r') line.Append(c);
  }
  return line;
}
