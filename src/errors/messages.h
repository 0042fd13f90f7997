// The error message catalogue: one Russian line (code page 866) per code.
#pragma once

#include <cstdint>

#include "text/short_str.h"

// The last error of the XMS driver; no module of this program sets it.
extern uint8_t LastXmsError;

// One XMS driver error: its code and its text, a 28-byte text field zero-filled
// beyond Len, 30 bytes in all.
struct XmsErrorEntry {
  uint8_t Code;
  uint8_t Len;
  char Text[28];
};

// The 27 XMS driver errors in ascending code order; constant.
extern const XmsErrorEntry XmsErrorTable[27];

// Returns the message for code; "Ошибка #" and the number for codes without one.
Str255 ErrorText(int16_t code);
// Returns the XMS driver's text for LastXmsError, or "Unknown XMS error".
Str255 XmsErrorText();
