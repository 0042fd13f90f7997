// The file system under the DOS view: the host's own, or a test's.
#include "platform/host.h"

namespace {

const HostFiles* g_files = nullptr;

}  // namespace

const HostFiles& Files() { return g_files ? *g_files : NativeHostFiles(); }

void SetFilesUnder(const HostFiles* files) { g_files = files; }
