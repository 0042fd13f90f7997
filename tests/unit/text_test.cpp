// The pure text operations and the packed date texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "text/code_page.h"
#include "text/dates.h"
#include "text/strings.h"

namespace {

// Holds byte 32 alone, so the GetWord tests that use it split on blanks and leave a tab inside a
// word.
const CharSet kSpace{32};

// Copies a result into a std::string, so that a comparison covers the length and the bytes,
// embedded NULs included, and the copy outlives the temporary a call returns.
std::string Bytes(std::string_view s) { return std::string(s); }

// ---- PadRight, MaxLong ------------------------------------------------------

struct PadCase {
  // Goes to SCOPED_TRACE and so appears in the failure text; it takes no part in the check.
  const char* Name;
  std::string In;
  // One byte wide, so 255 is the largest width a case can ask for.
  uint8_t Width;
  Overlong Long;
  std::string Want;
};

// With Cut the result has exactly Width bytes. With Keep it has the larger of Width and the text's
// length, where the length counts at most 255: 300 bytes of z at width 10 come back as 255.
TEST(PadRight, Table) {
  const PadCase cases[] = {
      {"shorter text padded to the width", "abc", 5, Overlong::Cut, "abc  "},
      {"shorter text padded when longer ones are kept", "abc", 5, Overlong::Keep, "abc  "},
      {"longer text cut", "abcdef", 4, Overlong::Cut, "abcd"},
      {"longer text kept whole", "abcdef", 4, Overlong::Keep, "abcdef"},
      {"exact width unchanged", "abc", 3, Overlong::Cut, "abc"},
      {"empty text to width 0", "", 0, Overlong::Cut, ""},
      {"empty text to width 12", "", 12, Overlong::Keep, std::string(12, ' ')},
      {"width 255 of one byte", "x", 255, Overlong::Keep, "x" + std::string(254, ' ')},
      {"text over 255 bytes counts by its first 255", std::string(300, 'z'), 10, Overlong::Keep, std::string(255, 'z')},
  };
  for (const PadCase& c : cases) {
    // Names the row in the failure message. EXPECT_EQ does not stop the loop, so one run reports
    // all the failing rows.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(PadRight(c.In, c.Width, c.Long)), c.Want);
  }
}

TEST(MaxLong, SignedComparison) {
  EXPECT_EQ(MaxLong(-1, -2), -1);
  // This is the row that tells signed from unsigned: as unsigned numbers INT32_MIN is 80000000h
  // and would win over 7FFFFFFFh. The row above comes out the same either way.
  EXPECT_EQ(MaxLong(INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(MaxLong(7, 7), 7);
}

// ---- Case and code page conversion -----------------------------------------

// The upper-case byte of c as the Unicode letters say: Latin and Russian
// а-я only (ё and every other letter stay).
uint8_t ExpectedUpper(uint8_t c) {
  uint32_t u = Cp866ToUnicode(c);
  // The shift is made in Unicode because both alphabets lie 20h apart there. In code page 866 the
  // distance varies: A0h goes to 80h, 20h lower, but E0h goes to 90h, 50h lower.
  if ((u >= 'a' && u <= 'z') || (u >= 0x430 && u <= 0x44F)) return uint8_t(UnicodeToCp866(u - 0x20));
  return c;
}

// The mirror of ExpectedUpper. The Russian range starts at U+0410, so YO at U+0401 falls outside
// it and byte F0h is expected back unchanged.
uint8_t ExpectedLower(uint8_t c) {
  uint32_t u = Cp866ToUnicode(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0x410 && u <= 0x42F)) return uint8_t(UnicodeToCp866(u + 0x20));
  return c;
}

TEST(CaseConversion, EveryByteFollowsTheLetters) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    EXPECT_EQ(UpCaseChar(uint8_t(c)), ExpectedUpper(uint8_t(c)));
    EXPECT_EQ(LoCaseChar(uint8_t(c)), ExpectedLower(uint8_t(c)));
  }
}

// One row of the upper-case and lower-case tables. In and Want hold code page 866 bytes, not
// UTF-8, which is why Russian letters are written as hex escapes.
struct StrCase {
  const char* Name;
  std::string In;
  std::string Want;
};

// The result holds at most 255 bytes, so 260 letters q give 255 letters Q: the rest is dropped
// without an error. The yo pair F1h and F0h stays as it is, although the two are letters.
TEST(CaseConversion, UpperStrTable) {
  const StrCase cases[] = {
      {"Latin", "Readme.txt", "README.TXT"},
      {"a (A0) to A (80), r (E0) to R (90)", "\xA0\xE0", "\x80\x90"},
      {"yo and YO unchanged", "\xF1\xF0", "\xF1\xF0"},
      {"pseudo-graphics unchanged", "\xB0\xC5\xDF", "\xB0\xC5\xDF"},
      {"upper case and digits unchanged", "ABC123\x80", "ABC123\x80"},
      {"empty", "", ""},
      {"over 255 bytes cut", std::string(260, 'q'), std::string(255, 'Q')},
  };
  for (const StrCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(UpperStr(c.In)), c.Want);
  }
}

// Small Russian letters lie in two separate runs of the code page, so the table takes one letter
// from each: 80h must become A0h, and 90h must become E0h.
TEST(CaseConversion, LowerStrTable) {
  const StrCase cases[] = {
      {"Latin", "README.TXT", "readme.txt"},
      {"R (90) to r (E0), A (80) to a (A0)", "\x90\x80", "\xE0\xA0"},
      {"YO unchanged", "\xF0", "\xF0"},
      {"bytes F2-FF unchanged", "\xF2\xFF", "\xF2\xFF"},
  };
  for (const StrCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(LowerStr(c.In)), c.Want);
  }
}

// Code page 1251 puts А-я at C0h-FFh in order.
TEST(ConvertChar, EveryByteBothDirections) {
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    uint32_t u = Cp866ToUnicode(uint8_t(c));
    // Takes the letter's place in the alphabet and adds it to C0h: byte E2h is U+0442, place 32h,
    // so F2h. A byte that is no such letter is expected to pass unchanged, even where code page
    // 1251 shows another character for it.
    uint8_t to1251 = (u >= 0x410 && u <= 0x44F) ? uint8_t(0xC0 + (u - 0x410)) : uint8_t(c);
    EXPECT_EQ(ConvertChar(uint8_t(c), Cp866To1251), to1251);
    // The way back: E0h is place 20h, so U+0430, which is A0h in code page 866. Below C0h one byte
    // changes, the numero sign B9h, which becomes #.
    uint8_t to866 = c >= 0xC0 ? uint8_t(UnicodeToCp866(0x410 + (c - 0xC0))) : c == 0xB9 ? '#' : uint8_t(c);
    EXPECT_EQ(ConvertChar(uint8_t(c), Cp1251To866), to866);
    // A direction that names neither conversion must return the byte untouched. The int cast in
    // the message prints d as a number, since a uint8_t would print as a character.
    for (uint8_t d : {0, 3, 255}) EXPECT_EQ(ConvertChar(uint8_t(c), d), c) << "direction " << int(d);
  }
}

// ---- UTF-8 ------------------------------------------------------------------

TEST(EncodeUtf8, LengthBoundaries) {
  struct Case {
    const char* Name;
    uint32_t In;
    std::string Want;
  };
  // NUL needs the count-and-character constructor: a string made from a literal would end at the
  // zero byte and be empty.
  const Case cases[] = {
      {"NUL", 0x00, std::string(1, '\0')},
      {"last of one byte", 0x7F, "\x7F"},
      {"first of two bytes", 0x80, "\xC2\x80"},
      {"last of two bytes", 0x7FF, "\xDF\xBF"},
      {"first of three bytes", 0x800, "\xE0\xA0\x80"},
      {"box drawing", 0x2551, "\xE2\x95\x91"},
      {"last of three bytes", 0xFFFF, "\xEF\xBF\xBF"},
      {"first of four bytes", 0x10000, "\xF0\x90\x80\x80"},
      {"last code point", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Four bytes hold the longest form. Nothing here relies on a terminator: the returned n says
    // how many bytes count, which also lets the NUL row compare one zero byte.
    char out[4] = {};
    size_t n = EncodeUtf8(c.In, out);
    EXPECT_EQ(std::string(out, n), c.Want);
  }
}

// The console gathers each byte's form in Utf8OfCp866Max bytes of room.
TEST(EncodeUtf8, EveryCp866ByteFitsAndReadsBack) {
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    char out[4];
    size_t n = EncodeUtf8(Cp866ToUnicode(uint8_t(c)), out);
    // The limit must cover the widest form in the code page; a box drawing character such as
    // U+2551 already takes three bytes.
    EXPECT_LE(n, Utf8OfCp866Max);
    // A fresh string for each byte, because AppendUtf8OfCp866 adds to what the string holds. Its
    // result must match EncodeUtf8 byte for byte.
    std::string viaAppend;
    AppendUtf8OfCp866(viaAppend, std::string(1, char(c)));
    EXPECT_EQ(viaAppend, std::string(out, n));
    std::string back;
    // The '?' is passed for characters that code page 866 lacks. No byte here should need it, so
    // each must come back as itself.
    EXPECT_EQ(AppendCp866OfUtf8(back, viaAppend, '?'), 0);
    EXPECT_EQ(back, std::string(1, char(c)));
  }
}

// The direction decides what a byte means: A8h stays when read from 1251, but going to 1251 it is
// a Russian letter of code page 866 and becomes E8h.
TEST(ConvertStr, Table) {
  struct Case {
    const char* Name;
    std::string In;
    uint8_t Direction;
    std::string Want;
  };
  const Case cases[] = {
      {"numero sign to # from 1251", "N\xB9 5", Cp1251To866, "N# 5"},
      {"# stays going to 1251", "#1", Cp866To1251, "#1"},
      {"direction 0 returns the text", "\x80\xB9\xC0", 0, "\x80\xB9\xC0"},
      {"direction 3 returns the text", "\x80\xB9\xC0", 3, "\x80\xB9\xC0"},
      {"YO and yo of 1251 stay", "\xA8\xB8", Cp1251To866, "\xA8\xB8"},
      {"Russian round trip", "\x8F\xE0\xA8\xA2\xA5\xE2", Cp866To1251, "\xCF\xF0\xE8\xE2\xE5\xF2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(ConvertStr(c.In, c.Direction)), c.Want);
  }
}

// ---- Trims -------------------------------------------------------------------

TEST(Trim, Table) {
  struct Case {
    const char* Name;
    std::string In;
    // What TrimLeft, TrimRight and TrimBoth must each return for the same In.
    std::string Left, Right, Both;
  };
  // The blanks are space, tab, carriage return and line feed; form feed is not among them,
  // although isspace would accept it. The FFh literals are split before the a because a hex escape
  // swallows all the hex digits that follow, and a is one.
  const Case cases[] = {
      {"all four blanks at both ends", "\t a b\r\n", "a b\r\n", "\t a b", "a b"},
      {"blanks only", " \t\r\n ", "", "", ""},
      {"empty", "", "", "", ""},
      {"no-break space FF stays", "\xFF" "a\xFF", "\xFF" "a\xFF", "\xFF" "a\xFF", "\xFF" "a\xFF"},
      {"form feed stays", "\fa \f", "\fa \f", "\fa \f", "\fa \f"},
      {"inner blanks stay", "a \t b", "a \t b", "a \t b", "a \t b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(TrimLeft(c.In)), c.Left);
    EXPECT_EQ(Bytes(TrimRight(c.In)), c.Right);
    EXPECT_EQ(Bytes(TrimBoth(c.In)), c.Both);
  }
}

// ---- GetWord -----------------------------------------------------------------

TEST(GetWord, Table) {
  struct Case {
    const char* Name;
    std::string In;
    // Words count from 1. GetWord takes the index by reference and writes to it, so it is both
    // input and answer.
    int16_t Index;
    std::string Want;
    // The index asked for when there is such a word, otherwise -1. The text alone can't tell the
    // two apart, because a word may itself be empty.
    int16_t WantIndex;
  };
  // In "alpha beta " the blank after beta opens a third word that is empty, so index 3 gives ""
  // and stays 3, while index 4 gives "" and becomes -1. Leading delimiters open no word, but a
  // text of nothing else still has one empty word.
  const Case cases[] = {
      {"leading and doubled delimiters skipped", "  alpha  beta", 2, "beta", 2},
      {"first word after leading delimiters", "  alpha  beta", 1, "alpha", 1},
      {"past the last word", "  alpha  beta", 3, "", -1},
      {"trailing delimiter gives an empty word", "alpha beta ", 3, "", 3},
      {"and only the next one ends", "alpha beta ", 4, "", -1},
      {"delimiters only: one empty word", "   ", 1, "", 1},
      {"delimiters only: then the end", "   ", 2, "", -1},
      {"index 0", "alpha", 0, "", -1},
      {"index -5", "alpha", -5, "", -1},
      {"empty text", "", 1, "", -1},
      {"single word to the end", "alpha", 1, "alpha", 1},
      {"tab is not a delimiter here", "a\tb c", 1, "a\tb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A copy, since GetWord changes its index and the row is const.
    int16_t k = c.Index;
    EXPECT_EQ(Bytes(GetWord(c.In, k, kSpace)), c.Want);
    EXPECT_EQ(k, c.WantIndex);
  }
}

// The loop every caller writes: index from 0 up until it comes back -1.
TEST(GetWord, CallerLoopSeesEveryWordThenTheTrailingEmptyOne) {
  const CharSet tabSpace{9, 32};
  std::string line = "\tC:\\DIR  file.txt\t12 ";
  std::vector<std::string> words;
  // Starts at 0 because the loop adds 1 before each call, so the first word asked for is 1.
  int16_t k = 0;
  while (k != -1) {
    k++;
    Str255 w = GetWord(line, k, tabSpace);
    // The index is tested again after the call: the call that runs off the end also returns a
    // text, an empty one, which must not be taken for a word.
    if (k != -1) words.push_back(Bytes(w));
  }
  // The blank after 12 yields the empty fourth word; the fifth call sets k to -1 and ends the
  // loop.
  EXPECT_EQ(words, (std::vector<std::string>{"C:\\DIR", "file.txt", "12", ""}));
}

// FFh is negative in a signed char, so the set must be asked with the byte as 0 to 255. The two
// delimiters in a row count as one gap, which makes b the second word.
TEST(GetWord, DelimiterFromTheUpperHalf) {
  int16_t k = 2;
  EXPECT_EQ(Bytes(GetWord("a\xFF\xFF" "b", k, CharSet{0xFF})), "b");
}

// ---- StrToNum ----------------------------------------------------------------

TEST(StrToNum, Table) {
  struct Case {
    const char* Name;
    std::string In;
    double Want;
  };
  // Doubles hold whole numbers exactly up to 2^53. 9007199254740993 is 2^53 + 1, halfway between
  // two doubles, and goes to the even one, 9007199254740992.
  const Case cases[] = {
      {"leading space", " 12", 12},
      {"trailing space", "12 ", 0},
      {"exponent", "1e3", 1000},
      {"upper-case exponent with sign", "25E-2", 0.25},
      {"exponent with plus", "2e+2", 200},
      {"minus", "-7", -7},
      {"plus", "+5", 5},
      {"fraction", "1.5", 1.5},
      {"signed fraction after spaces", "   -0.125", -0.125},
      {"empty", "", 0},
      {"spaces only", "   ", 0},
      {"sign only", "-", 0},
      {"point without fraction", "1.", 0},
      {"fraction without integer part", ".5", 0},
      {"exponent without digits", "1e", 0},
      {"exponent sign without digits", "1e-", 0},
      {"leading tab is not a space", "\t12", 0},
      {"space after sign", "- 7", 0},
      {"comma is no decimal point", "1,5", 0},
      {"letters after digits", "12a", 0},
      {"hexadecimal", "0x10", 0},
      {"two signs", "+-1", 0},
      {"exponent out of range", "1e400", 0},
      {"negative exponent out of range", "-1e999", 0},
      {"zero", "0", 0},
      {"largest 32-bit size", "4294967295", 4294967295.0},
      {"15-digit size exact", "123456789012345", 123456789012345.0},
      {"16 digits: nearest double", "9007199254740993", 9007199254740992.0},
      {"20 digits", "99999999999999999999", 1e20},
      {"leading zeros", "000123", 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Compares exactly, with no tolerance, so a result off by the last bit fails.
    EXPECT_EQ(StrToNum(c.In), c.Want);
  }
}

// ---- NumToStr, NumToStrZero, HexWord, flags and words -----------------------

TEST(NumToStr, Table) {
  struct Case {
    const char* Name;
    double X;
    // A least width, not a limit: shorter numbers get blanks on the left, longer ones are written
    // whole. Zero and negative widths add nothing.
    int16_t Width;
    std::string Want;
  };
  // Halves go away from zero, so 2.5 gives 3, where printf with %.0f would give 2. Values that
  // round to zero carry no minus. At width 300 the digit stands behind 299 blanks, so the cut to
  // 255 leaves blanks alone.
  const Case cases[] = {
      {"padded on the left", 5, 3, "  5"},
      {"wider than the width written whole", 123, 2, "123"},
      {"width 1 is the plain number", 1998, 1, "1998"},
      {"width 0", 42, 0, "42"},
      {"negative width", 42, -3, "42"},
      {"zero", 0, 1, "0"},
      {"negative zero", -0.0, 1, "0"},
      {"negative", -7, 4, "  -7"},
      {"negative code", -1, 1, "-1"},
      {"largest 32-bit size", 4294967295.0, 12, "  4294967295"},
      {"5 GiB size", 5368709120.0, 1, "5368709120"},
      {"largest exact integer", 9007199254740991.0, 1, "9007199254740991"},
      {"2^53", 9007199254740992.0, 1, "9007199254740992"},
      {"beyond 2^53 written exactly", 1e20, 1, "100000000000000000000"},
      {"half rounds away from zero", 2.5, 1, "3"},
      {"negative half rounds away from zero", -2.5, 1, "-3"},
      {"fraction below half", 7.4, 3, "  7"},
      {"fraction above half", 7.6, 1, "8"},
      {"small negative fraction rounds to 0", -0.4, 1, "0"},
      {"width beyond 255 cut to 255", 1, 300, std::string(255, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(NumToStr(c.X, c.Width)), c.Want);
  }
}

TEST(NumToStr, HugeValueCutTo255) {
  // 1e300 has 301 digits. The cut keeps the leading 255, so the text still starts with 1 but no
  // longer shows the number's size.
  Str255 s = NumToStr(1e300, 1);
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(s.At(1), '1');
}

TEST(NumToStr, IntegersRoundTripThroughStrToNum) {
  // A spread of integers up to 2^53, the sizes the file lists carry.
  for (double x = 1; x < 9007199254740992.0; x = x * 3 + 1) {
    SCOPED_TRACE(x);
    // x stays below 2^53, where each whole number has its own double, so the way to text and back
    // must lose nothing.
    EXPECT_EQ(StrToNum(NumToStr(x, 1)), x);
    // At most 16 digits and a sign in width 20 leave at least three leading blanks, which StrToNum
    // must skip.
    EXPECT_EQ(StrToNum(NumToStr(-x, 20)), -x);
  }
}

// The padding goes in front of the whole number, sign included: -5 in width 4 is two blanks and -5
// as NumToStr pads it, and 00-5 here.
TEST(NumToStrZero, Table) {
  struct Case {
    const char* Name;
    double X;
    int16_t Width;
    std::string Want;
  };
  const Case cases[] = {
      {"one digit in two", 7, 2, "07"},
      {"5 in two", 5, 2, "05"},
      {"97 in four", 97, 4, "0097"},
      {"wider than the width: no zeros", 100, 2, "100"},
      {"123 in two", 123, 2, "123"},
      {"minus sign after the zeros", -5, 4, "00-5"},
      {"zero in two", 0, 2, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(NumToStrZero(c.X, c.Width)), c.Want);
  }
}

// Four upper-case digits whatever the value, with leading zeros kept: 255 is 00FF.
TEST(HexWord, Table) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "0000"}, {255, "00FF"}, {65535, "FFFF"}, {0x1234, "1234"}, {0xABCD, "ABCD"}, {0x0100, "0100"},
  };
  for (const auto& [v, want] : cases) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Bytes(HexWord(v)), want);
  }
}

// FlagSet takes the value first and then the mask, and needs all the mask's bits. 3 is 011b and 5
// is 101b, so bit 4 is missing and the answer is false. A mask of 0 asks for nothing and is true.
TEST(FlagsAndWords, Table) {
  EXPECT_FALSE(FlagSet(3, 5));
  EXPECT_TRUE(FlagSet(3, 1));
  EXPECT_TRUE(FlagSet(3, 0));
  EXPECT_TRUE(FlagSet(0xFFFFFFFFu, 0x80000000u));
  EXPECT_FALSE(FlagSet(0x7FFFFFFFu, 0x80000001u));
  EXPECT_EQ(HiWordOf(0x12345678u), 0x1234u);
  EXPECT_EQ(LoWordOf(0x12345678u), 0x5678u);
  EXPECT_EQ(HiWordOf(0xFFFF0000u), 0xFFFFu);
  EXPECT_EQ(LoWordOf(0xFFFF0000u), 0u);
}

// ---- Packed dates and times ---------------------------------------------------

PackedDateTime Packed(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
  return PackDateTime(DateTimeFields{y, mo, d, h, mi, s});
}

// Puts the fields in order from year to second, so that comparing two tuples compares dates.
// make_tuple copies them, so the result does not refer to the temporary passed in.
auto Tie(const DateTimeFields& f) { return std::make_tuple(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second); }

TEST(PackDateTime, LayoutOfTheBits) {
  // 5 Nov 1998 07:05:30: date (18 << 9 | 11 << 5 | 5), time (7 << 11 | 5 << 5 | 15).
  EXPECT_EQ(Packed(1998, 11, 5, 7, 5, 30), (uint32_t(18 << 9 | 11 << 5 | 5) << 16) | uint32_t(7 << 11 | 5 << 5 | 15));
  EXPECT_EQ(Tie(UnpackDateTime(0)), std::make_tuple(1980, 0, 0, 0, 0, 0));
  // With all bits set each field shows its largest value: 7 bits of year give 1980 + 127 = 2107, 4
  // bits of month 15, 5 bits of second 31, doubled to 62.
  EXPECT_EQ(Tie(UnpackDateTime(0xFFFFFFFFu)), std::make_tuple(2107, 15, 31, 31, 63, 62));
}

TEST(PackDateTime, CarryingArithmetic) {
  struct Case {
    const char* Name;
    DateTimeFields In;
    DateTimeFields Same;  // fields that pack to the same value
  };
  // The fields are added, not merged with OR: second 64 is 32 units of two seconds, one past its 5
  // bits, so it adds 1 to minute 59 and gives 60, where OR would leave 59. The year wraps at 128:
  // 1975 is -5, stored as 123, read as 2103. An hour of 32 leaves the 16-bit time half and does
  // not reach the day.
  const Case cases[] = {
      {"1975 is stored as 2103", {1975, 1, 1, 0, 0, 0}, {2103, 1, 1, 0, 0, 0}},
      {"1905 is stored as 2033", {1905, 6, 15, 0, 0, 0}, {2033, 6, 15, 0, 0, 0}},
      {"odd second loses its lowest bit", {2000, 1, 1, 23, 59, 59}, {2000, 1, 1, 23, 59, 58}},
      {"second 64 carries into the minute", {2000, 1, 1, 10, 59, 64}, {2000, 1, 1, 10, 60, 0}},
      {"minute 64 carries into the hour", {2000, 1, 1, 10, 64, 0}, {2000, 1, 1, 11, 0, 0}},
      {"day 32 carries into the month", {2000, 1, 32, 0, 0, 0}, {2000, 2, 0, 0, 0, 0}},
      {"month 16 carries into the year", {2000, 16, 1, 0, 0, 0}, {2001, 0, 1, 0, 0, 0}},
      {"hour 32 wraps the time half", {2000, 1, 1, 32, 0, 0}, {2000, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PackDateTime(c.In), PackDateTime(c.Same));
  }
}

TEST(PackDateTime, EveryValueUnpacksAndPacksBack) {
  // The counter has 64 bits because a 32-bit one would wrap and never pass the end. The step
  // changes both the date and the time half.
  for (uint64_t p = 0; p <= 0xFFFFFFFFu; p += 0x10003) {
    PackedDateTime v = PackedDateTime(p);
    // ASSERT ends the test at the first bad value, where EXPECT could report thousands.
    ASSERT_EQ(PackDateTime(UnpackDateTime(v)), v) << std::hex << v;
  }
}

// Serves the date and the time table. Want is a full packed value in both, although the time test
// compares its lower half alone.
struct DateCase {
  const char* Name;
  std::string In;
  PackedDateTime Want;
};

TEST(DateOfText, Table) {
  const PackedDateTime nov5 = Packed(1998, 11, 5);
  // Twelve characters are read: "01-01-   1998" ends for the reader at 199. A year below 100 gets
  // 1900 added, so 05 is 1905 and wraps to 2033. Day 1234 is not refused but carries: 38 months
  // and 18 days, which with month 1 and year 1990 packs as 18 of month 7, 1992.
  const DateCase cases[] = {
      {"dashes and four-digit year", "05-11-1998", nov5},
      {"slashes and two-digit year", "5/11/98", nov5},
      {"dots", "05.11.1998", nov5},
      {"any separator, several of them", "05 - 11 - 98", nov5},
      {"characters after the year ignored", "05-11-1998 23:00", nov5},
      {"leading space", " 05-11-1998", 0},
      {"leading letter", "x5-11-1998", 0},
      {"two groups only", "05-11", 0},
      {"two groups and a separator", "05-11-", 0},
      {"empty", "", 0},
      {"year 05 is 1905, stored as 2033", "01-01-05", Packed(2033, 1, 1)},
      {"year 1975 stored as 2103", "01-01-1975", Packed(2103, 1, 1)},
      {"year 99 is 1999", "31-12-99", Packed(1999, 12, 31)},
      {"year 100 is not moved", "01-01-100", Packed(100, 1, 1)},
      {"day group keeps its first four digits", "12345-1-1990", Packed(1990, 1, 1234)},
      {"characters after the 12th never read", "01  -  01  - 98", 0},
      {"year cut at the 12th character", "01-01-   1998", Packed(199, 1, 1)},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DateOfText(c.In), c.Want);
  }
}

TEST(TimeOfText, Table) {
  const DateCase cases[] = {
      {"hour and minute", "7:05", Packed(1980, 0, 0, 7, 5, 0)},
      {"hour, minute and second", "07:05:00", Packed(1980, 0, 0, 7, 5, 0)},
      {"odd second stored one less", "23:59:59", Packed(1980, 0, 0, 23, 59, 58)},
      {"separator without second", "07:05:", Packed(1980, 0, 0, 7, 5, 0)},
      {"any separator", "07.05.30", Packed(1980, 0, 0, 7, 5, 30)},
      {"hour only", "7", 0},
      {"leading space", " 7:05", 0},
      {"empty", "", 0},
      {"minute beyond its bits carries", "1:64", Packed(1980, 0, 0, 2, 0, 0)},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The mask limits the check to the time half, so nothing is claimed here about the upper 16
    // bits of the result.
    EXPECT_EQ(TimeOfText(c.In) & 0xFFFF, c.Want & 0xFFFF);
  }
}

// The two texts are read independently: one that can't be read leaves its own half 0 and does not
// spoil the other.
TEST(DateTimeOfTexts, Table) {
  struct Case {
    const char* Name;
    std::string Date, Time;
    PackedDateTime Want;
  };
  const Case cases[] = {
      {"both readable", "05-11-1998", "23:59:58", Packed(1998, 11, 5, 23, 59, 58)},
      {"unreadable date leaves the date half 0", "bad", "07:05", Packed(1980, 0, 0, 7, 5, 0)},
      {"unreadable time leaves the time half 0", "05-11-1998", "7", Packed(1998, 11, 5)},
      {"texts cut to 20 characters still read", "05-11-1998" + std::string(30, ' '), "07:05:00" + std::string(30, 'x'),
       Packed(1998, 11, 5, 7, 5, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DateTimeOfTexts(c.Date, c.Time), c.Want);
  }
}

TEST(DateTimeText, Table) {
  struct Case {
    const char* Name;
    PackedDateTime P;
    std::string DateSep, TimeSep;
    std::string Want;
  };
  // Separators are cut to four bytes, which bounds the text: 16 for the date, a blank and 14 for
  // the time make 31. Fields are written as their bits say, so month 15 and hour 31 appear
  // unchecked.
  const Case cases[] = {
      {"zero", 0, "-", ":", "00-00-1980 00:00:00"},
      {"file-list form", Packed(1998, 11, 5, 7, 5, 30), "-", ":", "05-11-1998 07:05:30"},
      {"odd second written one less", Packed(2026, 12, 22, 23, 59, 59), "-", ":", "22-12-2026 23:59:58"},
      {"every field at its bit maximum", 0xFFFFFFFFu, "-", ":", "31-15-2107 31:63:62"},
      {"empty separators", Packed(1998, 11, 5, 7, 5, 0), "", "", "05111998 070500"},
      {"separators cut to 4", Packed(1998, 11, 5, 7, 5, 0), "-----", "::::::", "05----11----1998 07::::05::::00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(DateTimeText(c.P, c.DateSep, c.TimeSep)), c.Want);
    // DateText and TimeText, joined by one blank, must give the same text as DateTimeText.
    EXPECT_EQ(Bytes(DateText(c.P, c.DateSep)) + " " + Bytes(TimeText(c.P, c.TimeSep)), c.Want);
  }
}

TEST(DateTimeText, ReadsBackThroughDateTimeOfTexts) {
  for (uint64_t p = 0; p <= 0xFFFFFFFFu; p += 0x1000F) {
    DateTimeFields f = UnpackDateTime(PackedDateTime(p));
    // Only fields inside their ranges survive the text; later years need a four-digit text.
    if (f.Month < 1 || f.Month > 12 || f.Day < 1 || f.Hour > 23 || f.Minute > 59 || f.Second > 58) continue;
    Str40 text = DateTimeText(PackedDateTime(p), "-", ":");
    // Set anew before each call because GetWord may overwrite it. The date is word 1 and the time
    // word 2, split at the single blank.
    int16_t k = 1;
    Str255 date = GetWord(text, k, kSpace);
    k = 2;
    Str255 time = GetWord(text, k, kSpace);
    // The round trip can be exact because the text has a four-digit year and an even second, just
    // what the packed form holds.
    ASSERT_EQ(DateTimeOfTexts(date, time), PackedDateTime(p)) << text.Str();
  }
}

TEST(CompareDateTimes, Table) {
  struct Case {
    const char* Name;
    PackedDateTime A, B;
    int16_t Want;
  };
  const PackedDateTime v = Packed(1998, 11, 5, 7, 5, 30);
  // The lowest bit stands for two seconds, so v + 1 is two seconds later. The last row has year
  // 2107 against 2043; as signed numbers the first would be negative and lose.
  const Case cases[] = {
      {"a value with itself", v, v, 0},
      {"later year wins whatever the rest", Packed(1999, 1, 1), Packed(1998, 12, 31, 23, 59, 58), 1},
      {"earlier year loses whatever the rest", Packed(1998, 12, 31, 23, 59, 58), Packed(1999, 1, 1), -1},
      {"two seconds later", v + 1, v, 1},
      {"two seconds earlier", v, v + 1, -1},
      {"top bit set compares as unsigned", 0xFE000000u, 0x7E000000u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CompareDateTimes(c.A, c.B), c.Want);
  }
}

TEST(CompareDateTimes, FollowsTheFieldsInOrder) {
  // A fixed start value gives the same pairs on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 20000; i++) {
    PackedDateTime a = next();
    // Pairs that share the upper bits, so that the lower fields decide too.
    PackedDateTime b = (i & 1) ? next() : (a & ~((1u << (next() % 32)) - 1)) | (next() & ((1u << (next() % 32)) - 1));
    auto fa = Tie(UnpackDateTime(a)), fb = Tie(UnpackDateTime(b));
    // The reference answer comes from the unpacked fields, year first. It can agree with a plain
    // unsigned comparison because the year has the top bits and the second the lowest.
    int16_t want = fa > fb ? 1 : fa < fb ? -1 : 0;
    ASSERT_EQ(CompareDateTimes(a, b), want) << std::hex << a << " " << b;
  }
}

}  // namespace
