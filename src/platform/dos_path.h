// DOS paths on the host: drive letters, 8.3 names and aliases in code page
// 866, resolved one component at a time through per-directory name tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Resolves a DOS path (absolute, drive-relative or relative to the current
// directory) to a host path. Returns 0; 2 when only the last component is
// missing; 3 when a directory on the way is missing; 4 when no handle is
// left to read one; 15 for a drive not mapped.
int16_t ResolveDosPath(std::string_view dos, std::string& host);
// Resolves a path whose last component may not exist yet: host is then its
// parent's host path plus the lower-case, 8.3-cut name in UTF-8. Returns 0,
// 3 when the parent is missing, 4 when no handle is left, 15 for a drive
// not mapped.
int16_t ResolveForCreate(std::string_view dos, std::string& host);
// Forgets what the layer keeps about the names of hostDir (after it changed).
void ForgetDirectory(const std::string& hostDir);
// Returns the DOS path of an absolute host path, or "" when no drive holds it.
std::string DosPathOfHost(const std::string& host);
// Returns 0 with dos set to the DOS path of hostCp866, an absolute host path
// in code page 866, when it exists; 2 when it does not (dos then names its
// missing parts as typed, upper-cased); 15 when no drive holds it.
int16_t DosPathOfHostText(std::string_view hostCp866, std::string& dos);
// Returns the DOS names of host below root (both absolute, root a prefix of
// host by components). Never fails: an entry that cannot be found gets its
// name upper-cased (the name it would have alone when it is no code page 866 text).
std::vector<std::string> DosNamesBelow(const std::string& root, const std::string& host);
// Drops every cached listing and resolved directory (a new drive map).
void ForgetAllDirectories();
