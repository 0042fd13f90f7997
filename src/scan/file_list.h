// The file-list lines of one scanned path, and the scan's progress counts.
#pragma once

#include <cstdint>
#include <string_view>

#include "lists/line_store.h"
#include "platform/search/dir_search.h"
#include "scan/walker.h"
#include "text/short_str.h"

// File lines made for the current path; the driver takes and resets it.
extern int32_t FileCount;
// Directory lines made for the current path; handled like FileCount.
extern int32_t DirCount;
// When set, file lines carry the directory path before the name.
extern bool LongNames;
// When set, the line of each regular file carries its SHA-256 as a fifth word.
extern bool HashFiles;
// The lines ScanEntry appends to; set only while ScanPath runs.
extern LineStore* CurrentScanList;

// Makes v hold just the lines of the walk of path.
void ScanPath(std::string_view path, std::string_view mask, ListFiles listFiles, OmitDirLines omitDirLines,
              LineStore& v);
// The walker's callback: appends the entry's line, polls Ctrl-Break (then
// stops the run with HaltForBreak).
void ScanEntry(const Str79& dir, const FindRecord& entry);
// Returns the directory or file line of an entry and shows the progress.
Str255 MakeListLine(const Str79& dir, const FindRecord& entry);
