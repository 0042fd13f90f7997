// Code page 866 and Unicode: the host speaks UTF-8, the program code page 866.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum : int {
  Cp866Missing = 1,  // a character code page 866 lacks was replaced
  Cp866Invalid = 2,  // a byte that is not valid UTF-8 was replaced
};

// Returns the Unicode code point of code page 866 byte c.
uint32_t Cp866ToUnicode(uint8_t c);
// Returns the code page 866 byte of code point u, or -1 when it has none.
int UnicodeToCp866(uint32_t u);
// Longest UTF-8 form of a code page 866 byte: its code points all lie below 10000h.
inline constexpr size_t Utf8OfCp866Max = 3;

// Writes the UTF-8 form of code point u (at most 10FFFFh) to out, which has
// room for 4 bytes; returns its length, 1 to 4.
size_t EncodeUtf8(uint32_t u, char* out);
// Appends the UTF-8 form of the code page 866 bytes s to out.
void AppendUtf8OfCp866(std::string& out, std::string_view s);
// Appends s (UTF-8) converted to code page 866 to out, each lacking character
// and each invalid byte replaced by replacement. Returns 0 or the Cp866 flags met.
int AppendCp866OfUtf8(std::string& out, std::string_view s, char replacement);
