// Questions about the command line: words, switches, positional parameters.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_str.h"

// Returns the parameters joined, each preceded by one space.
Str255 CommandLineText();
// Returns positional parameter n (from 1; below 1 gives the first), upper case,
// '/' made '\' and doubled separators single; "" when none.
Str255 PositionalParam(int16_t n);
// Returns positional parameter n as PositionalParam does, letter case kept
// (a name to create as typed); "" when none.
Str255 PositionalParamAsTyped(int16_t n);
// Returns the last positional parameter, or "".
Str255 LastPositionalParam();
// Returns true when a word equals name, case ignored.
bool HasSwitch(std::string_view name);
// Returns word n (from 1) of those beginning with '/', as typed; "" when none.
Str255 SwitchWord(int16_t n);
// Returns the rest of the first word beginning with prefix, upper case; "" when none.
Str255 SwitchValue(std::string_view prefix);
// Returns SwitchValue(prefix) with its letter case kept; "" when none.
Str255 SwitchValueAsTyped(std::string_view prefix);
