// Console output for the modules above the platform: thin calls into the
// platform console, silenced as a whole by QuietOutput.
#pragma once

#include <string_view>

// When true, ConsoleWrite and ConsoleWriteLn write nothing and the error
// screen does not wait for Enter. A constant of the build: false.
extern bool QuietOutput;

// Writes s to the console at once, unless QuietOutput.
void ConsoleWrite(std::string_view s);
// Writes s with CR LF (the whole cut to 255 bytes) to the console, unless QuietOutput.
void ConsoleWriteLn(std::string_view s);
