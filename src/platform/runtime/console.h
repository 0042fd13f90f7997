// The console (standard error) and the keyboard (standard input). Texts are
// code page 866 bytes.
#pragma once

#include <cstddef>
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
// Writes bytes to the console as they are, without conversion (host text,
// escape sequences); for the platform's own use.
void ConsoleOutRaw(const char* bytes, size_t n);
// Passes everything gathered on to the console now, a rewritten line in its latest state.
void ConsoleFlush();
// Ends the current console line with CR LF unless nothing stands on it.
void ConsoleEndLine();
// Returns true when the console is a terminal.
bool ConsoleIsTerminal();
// Reads one line from the keyboard (standard input); "" at end of input.
Str255 KeyboardReadLine();
