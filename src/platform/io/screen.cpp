// The text screen, the speaker and the PC ports on a terminal console.
#include "platform/io/screen.h"

#include <cstring>

#include "platform/runtime/console.h"
#include "platform/host.h"
#include "platform/runtime/signals.h"

namespace {

void Escape(const char* s) {
  if (ConsoleIsTerminal()) ConsoleOutRaw(s, strlen(s));
}

}  // namespace

void SetTextMode3() { Escape("\x1B[0m\x1B[2J\x1B[H"); }

void SetTextColor(uint8_t color) {
  // The 16 PC colours in ANSI order: PC blue is 1, ANSI blue is 4.
  static const char kAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  uint8_t c = color & 15;
  if (c == 7) {
    Escape("\x1B[0m");
    return;
  }
  char seq[12] = "\x1B[0;3xm";
  seq[5] = kAnsi[c & 7];
  if (c & 8) {
    // Bright: bold plus the colour, understood by every terminal.
    strcpy(seq, "\x1B[1;3xm");
    seq[5] = kAnsi[c & 7];
  }
  Escape(seq);
}

void Sound(uint16_t) { Escape("\x07"); }

void NoSound() {}

void Delay(uint16_t ms) {
  PollSignals();
  ConsoleFlush();
  int64_t left = ms;
  while (HostSleep(left, left) == HostStatus::Interrupted) PollSignals();
}

uint8_t PortIn(uint16_t) { return 0; }

void PortOut(uint16_t, uint8_t) {}
