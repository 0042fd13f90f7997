// A host in memory for tests: folders, files, links and the host's
// failures (unreadable folders, a full disk, a size limit, handles that run
// out), reached through the HostFiles table, so the DOS view runs on a tree
// a test builds in a few lines instead of on a real disk.
//
//   MemoryHost host;
//   MemoryHostAddFile(host, "/mem/docs/a.txt", "one\r\n");
//   MemoryHostAddFolder(host, "/mem/locked").Denied = true;
//   UseMemoryHost(host);   // ... UseRealHost() at the end
//
// Paths are absolute with '/' between names; a name is any bytes but '/'.
// Adding an entry adds the folders above it. The table's calls and the
// functions below take the host's lock: the read-ahead's workers call it
// beside the walker, and a test's hook (AfterCall) changes the tree between
// two calls, whichever thread makes them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/paths/dos_path.h"

enum class MemoryKind : uint8_t { Folder, File, Link, Other };  // Other: a FIFO, a device

struct MemoryEntry {
  MemoryKind Kind = MemoryKind::File;
  std::string Contents;  // a file's bytes; a sized file's bytes past them read as zeros
  int64_t Size = 0;      // a file's size; a link's is its target's length
  std::string Target;    // a link's target, absolute or from the link's folder
  int64_t ModifiedSec = 0, ModifiedNsec = 0;
  int64_t ChangedSec = 0, ChangedNsec = 0;
  bool OwnerMayWrite = true;  // a file opened for writing or a folder created in gives Denied without it
  bool Hidden = false, System = false;  // the attributes a Windows host reports
  uint64_t Device = 1, Node = 0;
  bool Denied = false;              // a folder that can be neither opened nor passed through
  int32_t NamesBeforeFailure = -1;  // a folder whose reading fails after that many names; -1 never
  bool ReadFails = false;           // a file whose reads fail
};

// One open folder or file.
struct MemoryHandle {
  bool Open = false;
  uint64_t Node = 0;
  std::string Path;  // where the entry was opened (a folder's names are read from there)
  HostOpenMode Mode = HostOpenMode::Read;
  int64_t Position = 0;
};

// What a call of the table was, for a test's AfterCall.
enum class MemoryCall : uint8_t { OpenFolder, ReadFolder, Info, Other };  // OpenFolder: by path or in a folder

// A FreeBytes, FileSizeLimit or MaxOpenHandles that never stops anything.
inline constexpr int64_t MemoryNoLimit = -1;

struct MemoryHost {
  std::map<std::string, uint64_t> Paths;  // path -> node of each entry reachable now
  std::map<uint64_t, MemoryEntry> Nodes;  // every entry ever made: open handles keep theirs
  uint64_t NextNode = 1;
  std::vector<MemoryHandle> Handles;         // handle h is Handles[h - MemoryFirstHandle]
  int64_t NowSec = 1700000000, NowNsec = 0;  // the clock; new and written entries take its time
  int64_t FreeBytes = MemoryNoLimit;         // room left on the disk; a write past it gives DiskFull
  int64_t FileSizeLimit = MemoryNoLimit;     // largest size a write may make; past it TooLarge
  int32_t MaxOpenHandles = MemoryNoLimit;    // opens past so many open handles give NoHandles
  bool NamesWithoutKinds = false;            // ReadFolder says Unknown for every kind, as some file systems do
  std::string StandardInput;                 // read by HostStandardInput
  size_t StandardInputRead = 0;
  std::string StandardOutput;                // what went to HostStandardOutput
  // Called after every call of the table, under the host's lock, with what
  // it was and the path it named (a folder's for a read, "" for a file's
  // handle); it may change the tree with the functions below.
  std::function<void(MemoryHost&, MemoryCall, const std::string& path)> AfterCall;
};

// The first handle the host gives: 0 and 1 are the standard streams.
inline constexpr HostHandle MemoryFirstHandle = 3;

// Returns the new folder at path (with the folders above it); an existing folder stays and is returned.
MemoryEntry& MemoryHostAddFolder(MemoryHost& host, const std::string& path);
// Returns the new file at path holding contents (any entry there is replaced).
MemoryEntry& MemoryHostAddFile(MemoryHost& host, const std::string& path, const std::string& contents = "");
// Returns the new file at path of size bytes that read as zeros, without keeping them.
MemoryEntry& MemoryHostAddSizedFile(MemoryHost& host, const std::string& path, int64_t size);
// Returns the new symbolic link at path to target.
MemoryEntry& MemoryHostAddLink(MemoryHost& host, const std::string& path, const std::string& target);
// Returns the new entry at path that is neither file, folder nor link (a FIFO).
MemoryEntry& MemoryHostAddOther(MemoryHost& host, const std::string& path);
// Returns the entry at path itself (a link is not followed), or nullptr.
MemoryEntry* MemoryHostFind(MemoryHost& host, const std::string& path);
// Removes the entry at path and everything below it; false when there was none.
bool MemoryHostRemove(MemoryHost& host, const std::string& path);
// Returns a new empty folder put in place of the one at path: a new identity, as after rmdir and mkdir.
MemoryEntry& MemoryHostReplaceFolder(MemoryHost& host, const std::string& path);
// Moves the entry at from, with everything below it, to to (which must not
// exist, its folder must); open handles move with it. False when from is missing.
bool MemoryHostRename(MemoryHost& host, const std::string& from, const std::string& to);
// Shows the folder at from at to as well, as a bind mount does: the same
// entries (the same identities) at both; false when from is no folder.
bool MemoryHostBind(MemoryHost& host, const std::string& from, const std::string& to);
// Runs change on host under the host's lock: a change to entries' fields
// while workers read the host.
void MemoryHostChange(MemoryHost& host, const std::function<void(MemoryHost&)>& change);
// Returns the paths of the entries below path, in order, without path itself.
std::vector<std::string> MemoryHostTree(const MemoryHost& host, const std::string& path);
// Returns how many folders and files are open.
int MemoryHostOpenCount(const MemoryHost& host);

// Returns the file-system table over host (the host stays selected for the table until another is).
const HostFiles& MemoryHostFiles(MemoryHost& host);

// Puts host under the DOS view; UseRealHost gives the real disk back.
inline void UseMemoryHost(MemoryHost& host) { UseHostFiles(&MemoryHostFiles(host)); }
// Puts the host's own file system back under the DOS view.
inline void UseRealHost() { UseHostFiles(nullptr); }
