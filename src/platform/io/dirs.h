// Current drive and directory, change and creation of directories. Results
// are left in InOutRes (files.h) for the caller to read.
#pragma once

#include <string_view>

#include "text/short_str.h"

// Returns the current directory of the current drive, such as C:\ or C:\HOME\ANN.
Str67 GetCurDir();
// Changes the current directory; a leading letter and colon make that drive current first.
void DosChDir(std::string_view path);
// Creates a directory: a valid 8.3 name under its DOS name in lower case,
// any other under the name as typed, whole. InOutRes: 0; 5 when it exists
// or the host refuses; 3 when its parent is missing; 123 (DosNameRefused)
// for a name that cannot be made (see CheckOutputPath).
void DosMkDir(std::string_view path);
