// The present drives, from the removable-media query.
#pragma once

#include <cstdint>

#include "text/char_set.h"

// Returns the set of letters of the present drives.
CharSet PresentDrives();
// Returns the number of present drives.
uint8_t PresentDriveCount();
// Returns the letter of the n-th present drive, or '\0' when there are fewer.
char PresentDriveLetter(uint8_t n);
