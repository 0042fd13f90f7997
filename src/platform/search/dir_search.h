// The DOS directory search: wildcard patterns over 8.3 names, the attribute
// rule, "." and ".." first in subdirectories, entries in DOS-name order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/names/dos_attributes.h"
#include "text/short_str.h"


struct FindRecord {
  uint8_t Reserved[21];  // the layer's state of the running search
  uint8_t Attr;
  uint32_t Time;         // PackedDateTime of the last change
  int64_t Size;          // 64-bit: files of 2 GiB and more keep their size
  ShortStr<12> Name;
  // 0, or the DOS code why the searched folder's entries could not be read
  // (3 gone, 4 no handle left, 5 access denied, 100 read error); a search
  // that ends early because its folder went since its reading sets it too.
  int16_t FolderError;
};

// Starts a search for pattern (cut to 79) with attribute mask attr and fills r
// with the first entry. Returns 0 found, 18 none, 3 directory missing; a
// folder that exists but cannot be read lists only "." and ".." and sets FolderError.
int16_t FindFirstEntry(std::string_view pattern, uint16_t attr, FindRecord& r);
// Fills r with the next entry of its search. Returns 0 found, 18 no more.
// A subdirectory the folder's reading showed and that is gone when looked
// at is still found (the walk into it finds it gone); one the search could
// not look at because the folder itself went ends the search with
// FolderError set.
int16_t FindNextEntry(FindRecord& r);
// Ends the search of r and releases what the layer holds for it.
void EndSearch(FindRecord& r);
// Returns true with the identity (device, node) of the folder r's running
// search reads; false when it has none (no search, a folder not read).
bool SearchedFolderIdentity(const FindRecord& r, uint64_t& dev, uint64_t& ino);
// Returns the name of the file system mounted at the folder r's search
// found last when that file system holds no files of a disk ("proc"), so
// that a walk does not enter it; nullptr for any other entry.
const char* PseudoMountOfEntry(const FindRecord& r);
// Starts reading ahead, on worker threads, the folders under the folder
// whose search r runs, for a walk of that tree (dosLen: the length of the
// folder's DOS path with its backslash). Changes nothing a search returns. Never fails.
void StartTreeReadAhead(const FindRecord& r, int dosLen);
// Stops reading ahead and frees what was read and not taken.
void StopTreeReadAhead();
// Returns true with host set to the host path of the entry r's search
// returned last when that entry is a regular file; false for a link, a
// FIFO, a device, a socket, a folder, or a search that returned none.
bool RegularFileOfSearch(const FindRecord& r, std::string& host);
