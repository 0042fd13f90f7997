// DOS paths taken apart into a drive and canonical components, and their
// directories found on the host through remembered resolutions. Shared by
// the platform's path, search and directory files only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths/dos_path.h"

struct Listing;
struct ListedEntry;

struct DosLocation {
  int Drive = 0;                     // 1 is A
  std::vector<std::string> Typed;    // the components from the root, upper-cased, never cut
  std::vector<std::string> AsTyped;  // the same components with their letter case (a new name's)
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
// typed ("LIST." being LIST), else the first host name (code page 866)
// equal to it after UpperStr; nullptr when none. A long name is never cut:
// its 8.3 cut would name another file.
ListedEntry* FindLocationEntry(Listing& l, const DosLocation& loc, size_t j);
// Returns why the DOS path dos cannot name an entry the program makes,
// whether it exists or not: TooLong (written with its drive, it passes 79
// characters), Wildcard; else None.
NameFault PathNameFault(std::string_view dos);
// Returns why component j of loc cannot be made: Wildcard, HostRefuses
// (the host cannot hold its host name); else None.
NameFault NewNameFault(const DosLocation& loc, size_t j);
// Returns the host name (UTF-8) component j of loc is made under: a valid
// 8.3 name's DOS name in lower case (LIST.TXT makes list.txt), any other
// name whole, as typed, letter case kept. Never fails.
std::string NewHostName(const DosLocation& loc, size_t j);
