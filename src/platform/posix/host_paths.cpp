// Paths and drives on Linux: the working directory, real paths, removable
// media through sysfs.
#include "platform/host_posix.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/host.h"

namespace {

// Reads a sysfs flag file of a block device; -1 when the file is not there.
int ReadSysFlag(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "re");
  if (!f) return -1;
  int c = std::fgetc(f);
  std::fclose(f);
  return c == '1' ? 1 : 0;
}

// The flag named by leaf (a path under the device's folder) of the block
// device major:minor, or of its disk when the device is a partition.
int BlockDeviceFlag(const std::string& sysRoot, unsigned major, unsigned minor, const char* leaf) {
  std::string dev = sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  int flag = ReadSysFlag(dev + "/" + leaf);
  if (flag < 0) {
    // A partition has no flag of its own: its disk, the parent, has it.
    char real[PATH_MAX];
    if (realpath(dev.c_str(), real)) flag = ReadSysFlag(std::string(real) + "/../" + leaf);
  }
  return flag;
}

}  // namespace

int RemovableFlag(const std::string& sysRoot, unsigned major, unsigned minor) {
  return BlockDeviceFlag(sysRoot, major, minor, "removable");
}

int RotationalFlag(const std::string& sysRoot, unsigned major, unsigned minor) {
  // A virtio disk says it spins whatever lies behind it (the flag is the
  // kernel's default there, not a property of the medium): it cannot tell.
  std::string dev = sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char real[PATH_MAX];
  if (realpath(dev.c_str(), real) && std::strstr(real, "/virtio")) return -1;
  return BlockDeviceFlag(sysRoot, major, minor, "queue/rotational");
}

std::string HostWorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string HostRealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

int HostRemovable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return RemovableFlag("/sys", major(st.st_dev), minor(st.st_dev));
}

int HostRotational(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return RotationalFlag("/sys", major(st.st_dev), minor(st.st_dev));
}

std::string HostPathOfTyped(std::string_view typed) {
  return !typed.empty() && typed[0] == '/' ? std::string(typed) : std::string();
}

std::string HostPathForUser(const std::string& path) { return path; }

std::string HostDefaultDriveMap() { return "C=/"; }

std::string HostDriveMapExample() { return "DISKLIST_DRIVES='C=/;D=/host/folder' disklist D: LIST.TXT"; }

std::vector<std::string> HostArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);
  return args;
}
