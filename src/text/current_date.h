// The current date and time, from the platform clock.
#pragma once

#include "text/dates.h"

// Returns the current local date and time, packed.
PackedDateTime CurrentDateTime();
