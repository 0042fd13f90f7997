// DOS paths on the host: drive letters, 8.3 names and aliases in code page
// 866, resolved one component at a time through per-directory name tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct HostFiles;

// Resolves a DOS path (absolute, drive-relative or relative to the current
// directory) to a host path. Returns DosOk; DosFileNotFound when only the
// last component is missing; DosPathNotFound when a directory on the way is
// missing; DosTooManyOpenFiles when no handle is left to read one;
// DosInvalidDrive for a drive not mapped.
int16_t ResolveDosPath(std::string_view dos, std::string& host);
// Why a name cannot be made: its DOS path passes 79 characters, it holds a
// wildcard (* or ?), or the host cannot hold it (HostMayHoldName).
enum class NameFault : uint8_t { None, TooLong, Wildcard, HostRefuses };
// Resolves a path whose last component may not exist yet: host is then its
// parent's host path plus the name it is made under (a valid 8.3 name in
// lower case, any other whole, as typed, in UTF-8). Returns DosOk,
// DosPathNotFound when the parent is missing, DosTooManyOpenFiles when no
// handle is left, DosInvalidDrive for a drive not mapped, DosNameRefused
// for a name CheckOutputPath refuses.
int16_t ResolveForCreate(std::string_view dos, std::string& host);
// Tells, creating and changing nothing, whether a file the run writes can
// be made or appended at dos (its missing folders made too; "" is standard
// output). Returns DosOk when it can; else the DOS code the save would meet
// (DosAccessDenied: a folder there, a folder not writable, a file that
// cannot be opened for appending; DosPathNotFound: a folder on the way that
// is a file or cannot be opened; DosTooManyOpenFiles: no handle left;
// DosInvalidDrive: an unmapped drive), or DosNameRefused with fault saying
// why. A FIFO or a device is fine, and never opened.
int16_t CheckOutputPath(std::string_view dos, NameFault& fault);

enum class DosEntryKind : uint8_t { Missing, File, Folder, Other };  // Other: FIFO, device, socket
struct DosEntryIdentity {
  DosEntryKind Kind = DosEntryKind::Missing;
  uint64_t Device = 0;  // Device and Node: the same host file, however it is named
  uint64_t Node = 0;
};
// Returns DosOk with id filled for the entry dos names, links followed;
// ResolveDosPath's codes (Kind Missing) when there is none.
int16_t IdentifyDosPath(std::string_view dos, DosEntryIdentity& id);
// Returns DosOk with out set to dos with each component that holds a space
// replaced by the DOS name of the entry it names (the others as given);
// ResolveDosPath's code otherwise, out = dos.
int16_t ShortFormOfPath(std::string_view dos, std::string& out);
// Forgets what the layer keeps about the names of hostDir (after it changed).
void ForgetDirectory(const std::string& hostDir);
// Returns the DOS path of an absolute host path, or "" when no drive holds it.
std::string DosPathOfHost(const std::string& host);
// Returns DosOk with dos set to the DOS path of hostCp866, an absolute host
// path in code page 866, when it exists; DosFileNotFound when it does not
// (dos then names its missing parts as typed, upper-cased); DosInvalidDrive
// when no drive holds it.
int16_t DosPathOfHostText(std::string_view hostCp866, std::string& dos);
// Returns the DOS names of host below root (both absolute, root a prefix of
// host by components). Never fails: an entry that cannot be found gets its
// name upper-cased (the name it would have alone when it is no code page 866 text).
std::vector<std::string> DosNamesBelow(const std::string& root, const std::string& host);
// Drops every cached listing and resolved directory (a new drive map).
void ForgetAllDirectories();
// Puts files under the DOS view (a test's host in memory), after the cached
// listings of the one before are dropped; nullptr gives the host's own back.
void UseHostFiles(const HostFiles* files);
