// Path helpers: parts of a path, extension change, trailing backslash, the
// program's own path, the current directory, directory change and creation.
// Every text result is cut to its maximum length; only the creation of
// directories fails, and says so.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_str.h"

// Returns the text up to and including the last backslash or colon.
Str67 DirPart(std::string_view path);
// Returns the name after the directory part, up to its first dot.
Str8 NamePart(std::string_view path);
// Returns name and extension (the extension from the first dot, at most 4).
Str12 NameExtPart(std::string_view path);
// Returns directory + name + ext (a dot put in front of ext when missing).
Str79 ChangeExt(std::string_view path, std::string_view ext);
// Returns path with a trailing backslash, unless empty or already there.
Str67 AddBackslash(std::string_view path);
// Returns the program's own DOS path; "" when no drive holds it.
Str79 ProgramPath();
// Returns the current directory of the current drive, with a trailing backslash.
Str67 CurrentDir();
// Changes directory (a drive letter and colon make that drive current); the result stays pending.
void ChangeDir(std::string_view path);
// Creates every directory along path (uncut) that cannot be entered,
// resolving each prefix from the current directory, which never changes.
// Returns 0; else the code of the first that could not be made (5 for want
// of permission, 3 a file in its place or a missing drive, 123 a name that
// cannot be made: then none is made), with no error left pending.
int16_t MakePath(std::string_view path);
// MakePath of the directory part of name (uncut), a file the run writes;
// none is made when name itself cannot be made (123). Returns as MakePath.
int16_t MakePathOf(std::string_view name);
