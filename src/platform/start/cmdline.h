// The command line: the arguments converted to code page 866, each one word
// (spaces and all) as the shell handed it over; at most 255 characters joined.
#pragma once

#include <string>

#include "text/short_str.h"

// Returns the number of parameters.
int ParamCount();
// Returns parameter i (from 1); parameter 0 is the program's DOS path; "" when out of range.
Str255 ParamStr(int i);
// Keeps argv and splits its arguments into the parameters (at start). Returns 0,
// or 1 with error holding one English line when the command line is over 255 characters.
int CommandLineStart(int argc, char** argv, std::string& error);
