// The one table from host statuses to DOS codes.
#pragma once

#include <cstdint>

#include "platform/host.h"

// Returns the DOS code of s (0 for Ok); otherwise is the code of a failure
// that has no DOS code of its own in that context (100 for a read, 101 for a write).
int16_t DosCodeOf(HostStatus s, int16_t otherwise);
