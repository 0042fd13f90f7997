// The drive map: DOS drive letters on host directories (DISKLIST_DRIVES).
#pragma once

#include <cstdint>
#include <string>

// Parses a DISKLIST_DRIVES value (nullptr or "" means C=/) and sets the
// current drive and directories from the working directory. Returns 0, or 1
// with error holding one English line that names the bad entry.
int DriveMapStart(const char* value, std::string& error);
// Returns the working directory (code page 866) when no drive holds it,
// so that there is no current drive; "" when a drive holds it.
std::string WorkingDirOutsideDrives();
// Returns the drive map in the form of DISKLIST_DRIVES, such as C=/;D=/mnt/usb.
std::string DriveMapText();
// Returns 0 for a removable medium, 1 for a fixed one, 15 for a drive that is
// not present; drive 1 is A.
uint16_t RemovableMediaQuery(uint8_t drive);
