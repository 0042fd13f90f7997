// Small text operations in code page 866: padding, trimming, words, case,
// code page 1251 conversion, numbers, hexadecimal and flag tests.
// Every result longer than 255 bytes is cut; nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/char_set.h"
#include "text/short_str.h"

// Blanks removed by the trims: tab, line feed, carriage return, space.
inline constexpr CharSet TrimChars{9, 10, 13, 32};

// What PadRight does with a text longer than the width.
enum class Overlong : bool { Keep, Cut };
// Returns s padded with spaces to width w; longer texts are cut to w only when overlong says Cut.
Str255 PadRight(std::string_view s, uint8_t w, Overlong overlong);
// Returns the larger of a and b.
int32_t MaxLong(int32_t a, int32_t b);
// Returns c in upper case (Latin and Russian letters of code page 866).
uint8_t UpCaseChar(uint8_t c);
// Returns c in lower case (Latin and Russian letters of code page 866).
uint8_t LoCaseChar(uint8_t c);
// Returns s with every byte through UpCaseChar.
Str255 UpperStr(std::string_view s);
// Returns s with every byte through LoCaseChar.
Str255 LowerStr(std::string_view s);
// Puts each of the n bytes at s through LoCaseChar, in place.
void LowerInPlace(char* s, size_t n);
// The directions of ConvertChar and ConvertStr; any other d leaves the bytes as they are.
constexpr uint8_t Cp866To1251 = 1;
constexpr uint8_t Cp1251To866 = 2;
// Returns c converted 866 to 1251 (d = Cp866To1251) or 1251 to 866 (d = Cp1251To866); other d leave c.
uint8_t ConvertChar(uint8_t c, uint8_t d);
// Returns s with every byte through ConvertChar(., d).
Str255 ConvertStr(std::string_view s, uint8_t d);
// Returns s without its leading TrimChars.
Str255 TrimLeft(std::string_view s);
// Returns s without its trailing TrimChars.
Str255 TrimRight(std::string_view s);
// Returns s without leading and trailing TrimChars.
Str255 TrimBoth(std::string_view s);
// Returns word k of s split at bytes of d; sets k to -1 (and returns "") when there is none.
Str255 GetWord(std::string_view s, int16_t& k, const CharSet& d);
// Returns the decimal number in s, or 0 when s is not exactly a number.
double StrToNum(std::string_view s);
// Returns x with no decimals, right-aligned in w characters, never cut.
Str255 NumToStr(double x, int16_t w);
// Returns NumToStr(x, w) with every space replaced by '0'.
Str255 NumToStrZero(double x, int16_t w);
// Returns the four upper-case hexadecimal digits of v.
Str4 HexWord(uint16_t v);
// Returns true when every bit of m is set in f.
bool FlagSet(uint32_t f, uint32_t m);
// Returns the upper 16 bits of v.
uint32_t HiWordOf(uint32_t v);
// Returns the lower 16 bits of v.
uint32_t LoWordOf(uint32_t v);
