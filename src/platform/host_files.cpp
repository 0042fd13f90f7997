// The file system under the DOS view: the host's own, or a test's.
#include "platform/dos_path.h"
#include "platform/drive_map.h"
#include "platform/host.h"

namespace {

const HostFiles* g_files = nullptr;

}  // namespace

const HostFiles& Files() { return g_files ? *g_files : NativeHostFiles(); }

void UseHostFiles(const HostFiles* files) {
  // Cached listings hold handles of the host they were read from: they go
  // back to it before another takes over.
  ForgetAllDirectories();
  g_files = files;
}
