// The error message catalogue: one Russian line (code page 866) per code.
#pragma once

#include <cstdint>

#include "text/short_str.h"

// The last error of the XMS driver; no module of this program sets it.
extern uint8_t LastXmsError;

// Returns the message for code; "Ошибка #" and the number for codes without one.
Str255 ErrorText(int16_t code);
// Returns the XMS driver's text for LastXmsError, or "Unknown XMS error".
Str255 XmsErrorText();
