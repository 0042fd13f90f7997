// What a run checks before it reads or writes anything: that every file it
// will write can be written, that no result lands on a list it reads, and
// that each list it reads is a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/short_str.h"

// Returns true when the file typed (a list or result file, letter case as
// typed) can be made or appended to; else names it as not written, raises
// the exit code to 3 and returns false. Creates and changes nothing.
bool OutputCanBeWritten(const Str255& typed);

// A file of a compare run and what it is to the run ("the older list").
struct RunFile {
  Str255 Name;  // as typed
  std::string_view Role;
};
// Returns true when no output is the same host file as an input; else
// refuses the run, naming the first such pair, and returns false.
bool OutputsSpareInputs(const RunFile* inputs, size_t inputCount, const RunFile* outputs, size_t outputCount);
// Returns true when the list typed may be read: missing, or a regular file;
// else names it as not read (a folder, a device, a FIFO, a name too long to
// hold), raises the exit code to 2 and returns false.
bool InputIsAFile(const Str255& typed);
