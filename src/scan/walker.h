// The directory walker: depth first, pre-order, three passes per directory
// (its own entry, its files, its subdirectories).
#pragma once

#include <string_view>

#include "platform/search/dir_search.h"
#include "text/short_str.h"

// Called with the directory path (ending in a backslash) and one entry.
using EntryCallback = void (*)(const Str79& dir, const FindRecord& entry);

// Whether a walk hands over the files of each directory or its directories only.
enum class ListFiles : bool { No, Yes };
// Whether a walk leaves out each directory's own entry (the directory lines of a list).
enum class OmitDirLines : bool { No, Yes };

// Walks the tree at start, handing over each directory's own entry (unless
// omitDirLines) and its files matching mask (when listFiles).
void WalkTree(std::string_view start, std::string_view mask, ListFiles listFiles, OmitDirLines omitDirLines,
              EntryCallback callback);
