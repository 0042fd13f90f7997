// Drives on a host in memory: a test builds its tree in Host and reaches it
// by DOS paths, the drive map pointing at it as DISKLIST_DRIVES would.
//
//   MemoryDisk disk;  // C: is /mem
//   MemoryHostAddFile(disk.Host, "/mem/sub/a.txt");
//   ... FindFirstEntry("C:\\SUB\\*.*", ...) ...
#pragma once

#include <string>

#include "support/memory_host.h"

struct MemoryDisk {
  MemoryHost Host;
  // Puts Host under the DOS view with drives (a DISKLIST_DRIVES value whose
  // folders are made in Host) and local time in UTC; a refused map fails the test.
  explicit MemoryDisk(const std::string& drives = "C=/mem");
  // Drops the DOS view's listings of Host and gives the real disk and the default drive map back.
  ~MemoryDisk();
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;
};
