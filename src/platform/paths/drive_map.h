// The drive map: DOS drive letters on host directories (DISKLIST_DRIVES).
// Its start and its questions are for every module; its state (the host
// directory of each letter, the current drive and each drive's current
// directory as DOS names) is for the platform's path, search and directory
// files only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/names/host_path.h"

struct MappedDriveState {
  bool Mapped = false;
  std::string Host;                 // absolute, no trailing slash unless "/"
  std::string RealHost;             // Host through realpath at start; "" when missing then
  std::vector<std::string> Cur;     // current directory: DOS names from the root
  std::string PendingHost;          // working directory whose DOS name Cur still has to take
};

// Returns the state of drive (1 is A), or nullptr when it is not mapped.
MappedDriveState* MappedDrive(int drive);
// Returns the current drive (1 is A); 0 when no drive is mapped.
int CurrentDrive();
// Makes drive (1 is A, mapped) the current drive.
void SetCurrentDrive(int drive);
// Returns the current directory of a mapped drive as DOS names from its root.
const std::vector<std::string>& DriveCurrentDir(int drive);

// Returns the absolute host path p with repeated slashes, "." components and
// the trailing slash removed.
std::string NormalHostPath(std::string_view p);
// Returns the length of root when it holds host by whole components, else -1.
int HoldLength(const std::string& root, const std::string& host);

// What every module may ask of the drive map.
// Parses a DISKLIST_DRIVES value (nullptr or "" means C=/) and sets the
// current drive and directories from the working directory. Returns 0, or 1
// with error holding one English line that names the bad entry.
int DriveMapStart(const char* value, std::string& error);
// Returns the working directory (code page 866) when no drive holds it,
// so that there is no current drive; "" when a drive holds it.
std::string WorkingDirOutsideDrives();
// Returns how to map a drive closer to a folder and scan it, in the host's own syntax.
std::string DriveMapExample();
// Returns the drive map in the form of DISKLIST_DRIVES, such as C=/;D=/mnt/usb.
std::string DriveMapText();
// Returns 0 for a removable medium, 1 for a fixed one, 15 for a drive that is
// not present; drive 1 is A.
uint16_t RemovableMediaQuery(uint8_t drive);
