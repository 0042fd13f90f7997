#include "platform/start/start.h"

#include <string>

#include "platform/host.h"
#include "platform/paths/drive_map.h"
#include "platform/runtime/console.h"
#include "platform/runtime/faults.h"
#include "platform/runtime/signals.h"
#include "platform/start/cmdline.h"

int RuntimeStart(int argc, char** argv) {
  // Before any other start-up work: from here a Ctrl-C or a termination is
  // noted and waits for a safe point, never ending the process outright.
  InstallSignalHandlers();
  // Then at once: even the drive map's path resolution may overflow a tiny
  // stack, and that must end as run-time error 202, not as a raw signal.
  InstallFaultHandlers();
  std::string error;
  if (CommandLineStart(argc, argv, error) != 0 ||
      DriveMapStart(HostEnvironment("DISKLIST_DRIVES"), error) != 0) {
    // The line may quote the host's own text (a DISKLIST_DRIVES entry),
    // which is UTF-8 already.
    error += "\r\n";
    ConsoleOutRaw(error.data(), error.size());
    ConsoleFlush();
    return 1;
  }
  return 0;
}
