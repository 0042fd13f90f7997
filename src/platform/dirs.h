// Current drive and directory, change and creation of directories. Results
// are left in InOutRes (files.h) for the caller to read.
#pragma once

#include <string_view>

#include "text/short_str.h"

// Returns the current directory of the current drive, such as C:\ or C:\HOME\ANN.
Str67 GetCurDir();
// Changes the current directory; a leading letter and colon make that drive current first.
void DosChDir(std::string_view path);
// Creates a directory with the lower-case host name of its DOS name.
void DosMkDir(std::string_view path);
