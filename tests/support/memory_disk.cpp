#include "support/memory_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/paths/drive_map.h"

MemoryDisk::MemoryDisk(const std::string& drives) {
  // Packed times are local: UTC makes them the same on every machine.
#ifdef _WIN32
  _putenv_s("TZ", "UTC");
  _tzset();
#else
  setenv("TZ", "UTC", 1);
  tzset();
#endif
  size_t start = 0;
  while (start < drives.size()) {
    size_t end = drives.find(';', start);
    if (end == std::string::npos) end = drives.size();
    size_t eq = drives.find('=', start);
    if (eq != std::string::npos && eq < end) MemoryHostAddFolder(Host, drives.substr(eq + 1, end - eq - 1));
    start = end + 1;
  }
  UseMemoryHost(Host);
  std::string error;
  if (DriveMapStart(drives.c_str(), error) != 0) ADD_FAILURE() << error;
}

MemoryDisk::~MemoryDisk() {
  // The listings hold handles of Host: they go while it is still the host.
  std::string error;
  DriveMapStart(nullptr, error);
  UseRealHost();
}
