// The console (standard error), the keyboard (standard input), the text
// screen, the speaker and the PC ports. Texts are code page 866 bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_str.h"

// Starts the console: puts ConsoleBreakHandler on vector 1Bh.
void ConsoleStart();
// Writes bytes to the console, shown as UTF-8; gathered, and passed on at a
// line end, before input or a wait, at program end and at least every 50 ms
// (a line rewritten after lone CRs in its latest state only, and at most
// once a second when the console is no terminal).
void ConsoleOut(std::string_view bytes);
// Passes everything gathered on to the console now, a rewritten line in its latest state.
void ConsoleFlush();
// Ends the current console line with CR LF unless nothing stands on it.
void ConsoleEndLine();
// Returns true when the console is a terminal.
bool ConsoleIsTerminal();
// Reads one line from the keyboard (standard input); "" at end of input.
Str255 KeyboardReadLine();
// Switches to 80-column colour text mode: clears a terminal console.
void SetTextMode3();
// Sets the text colour (0-15) on a terminal console.
void SetTextColor(uint8_t color);
// Starts the speaker: a BEL to a terminal console.
void Sound(uint16_t hz);
// Stops the speaker.
void NoSound();
// Waits ms milliseconds (a safe point).
void Delay(uint16_t ms);
// Returns 0: there are no PC ports here.
uint8_t PortIn(uint16_t port);
// Does nothing: there are no PC ports here.
void PortOut(uint16_t port, uint8_t value);
