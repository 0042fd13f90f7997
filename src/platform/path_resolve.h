// DOS paths taken apart into a drive and canonical components, and their
// directories found on the host through remembered resolutions. Shared by
// the platform's path, search and directory files only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Listing;
struct ListedEntry;

struct DosLocation {
  int Drive = 0;                   // 1 is A
  std::vector<std::string> Parts;  // cut, upper-cased DOS names from the root
  std::vector<std::string> Typed;  // the same components upper-cased but uncut, as typed
};

// Parses dos against the current drive and directories, "." and ".."
// applied lexically. Returns 0, or 15 for a drive that is not mapped.
int16_t ParseDosLocation(std::string_view dos, DosLocation& loc);
// Returns the code of a failed directory look-up: 15 and 4 as they are,
// anything else 3 (the path is not found).
int16_t DirectoryCode(int16_t status);
// Finds the host directory of the first count parts of loc. Returns 0 with
// host set, 3 when one is missing or no directory, 15 for an unmapped drive.
int16_t ResolveDirectory(const DosLocation& loc, size_t count, std::string& host);
// Like ResolveDirectory, then takes that directory's listing (a reference
// for ReleaseListing). Returns nullptr with status 3, 4 or 15.
Listing* AcquireDosDirectory(const DosLocation& loc, size_t count, std::string& host, int16_t& status);
// Returns the entry that component j of loc names in l: the DOS name as
// typed, else the first host name (code page 866) equal to it after
// UpperStr, else the DOS name it is cut to; nullptr when none.
ListedEntry* FindLocationEntry(Listing& l, const DosLocation& loc, size_t j);
// Returns true when typed, a component as typed, may be created: it has at
// most one dot and is cut to a valid 8.3 name, so the file made is found
// under it again.
bool IsCreatableName(std::string_view typed);
// Returns the host name a created DOS name gets: lower case, in UTF-8.
std::string HostNameOfDos(std::string_view dos);
