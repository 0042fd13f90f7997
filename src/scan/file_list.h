// The file-list lines of one scanned path, and the scan's progress counts.
#pragma once

#include <cstdint>
#include <string_view>

#include "lists/item_list.h"
#include "platform/dir_search.h"
#include "text/short_str.h"

extern int32_t FileCount;
extern int32_t DirCount;
extern bool LongNames;
extern ItemList* CurrentScanList;

// Makes v a new list holding the lines of the walk of path.
void ScanPath(std::string_view path, std::string_view mask, bool listFiles, bool omitDirLines, ItemList*& v);
// The walker's callback: appends the entry's line, polls Ctrl-Break (halting with 0).
void ScanEntry(const Str79& dir, const FindRecord& entry);
// Returns the directory or file line of an entry and shows the progress.
Str255 MakeListLine(const Str79& dir, const FindRecord& entry);
