// The drive map's state as the platform's path, search and directory files
// see it: the host directory of each letter, the current drive and each
// drive's current directory as DOS names. Not for other modules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
// Returns dir + "/" + name without doubling the root's slash.
std::string JoinHost(const std::string& dir, std::string_view name);
// Returns the DOS names of host below root (both absolute, root a prefix of
// host by components). Never fails: an entry that cannot be found gets the
// name it would have alone.
std::vector<std::string> DosNamesBelow(const std::string& root, const std::string& host);
// Drops every cached listing and resolved directory (a new drive map).
void ForgetAllDirectories();
