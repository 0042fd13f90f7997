// The pure text operations: no console, no platform call, no heap.
#include "text/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// Every text argument is a 255-byte text: a longer one counts by its first 255 bytes.
inline std::string_view Cut255(std::string_view s) { return s.size() > 255 ? s.substr(0, 255) : s; }

struct ByteTable {
  uint8_t Map[256];
};

constexpr ByteTable MakeUpperTable() {
  ByteTable t{};
  for (int c = 0; c < 256; c++) {
    int u = c;
    if (c >= 0x61 && c <= 0x7A) u = c - 0x20;
    else if (c >= 0xA0 && c <= 0xAF) u = c - 0x20;
    else if (c >= 0xE0 && c <= 0xEF) u = c - 0x50;
    t.Map[c] = uint8_t(u);
  }
  return t;
}

constexpr ByteTable MakeLowerTable() {
  ByteTable t{};
  for (int c = 0; c < 256; c++) {
    int l = c;
    if (c >= 0x41 && c <= 0x5A) l = c + 0x20;
    else if (c >= 0x80 && c <= 0x8F) l = c + 0x20;
    else if (c >= 0x90 && c <= 0x9F) l = c + 0x50;
    t.Map[c] = uint8_t(l);
  }
  return t;
}

// Code page 866 to 1251: Russian letters only; Ё, ё and the pseudo-graphics stay.
constexpr ByteTable MakeTo1251Table() {
  ByteTable t{};
  for (int c = 0; c < 256; c++) {
    int r = c;
    if (c >= 0x80 && c <= 0x9F) r = c + 0x40;
    else if (c >= 0xA0 && c <= 0xAF) r = c + 0x40;
    else if (c >= 0xE0 && c <= 0xEF) r = c + 0x10;
    t.Map[c] = uint8_t(r);
  }
  return t;
}

// Code page 1251 to 866; the numero sign, which 866 lacks, becomes '#'.
constexpr ByteTable MakeTo866Table() {
  ByteTable t{};
  for (int c = 0; c < 256; c++) {
    int r = c;
    if (c >= 0xC0 && c <= 0xDF) r = c - 0x40;
    else if (c >= 0xE0 && c <= 0xEF) r = c - 0x40;
    else if (c >= 0xF0 && c <= 0xFF) r = c - 0x10;
    else if (c == 0xB9) r = 0x23;
    t.Map[c] = uint8_t(r);
  }
  return t;
}

constexpr ByteTable kUpper = MakeUpperTable();
constexpr ByteTable kLower = MakeLowerTable();
constexpr ByteTable kTo1251 = MakeTo1251Table();
constexpr ByteTable kTo866 = MakeTo866Table();

constexpr char kHexDigits[] = "0123456789ABCDEF";

Str255 MapBytes(std::string_view s, const ByteTable& t) {
  s = Cut255(s);
  Str255 r;
  size_t n = s.size();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < n; i++) r.Data[i] = char(t.Map[in[i]]);
  r.Len = uint8_t(n);
  return r;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Fills the result: text right-aligned in w, then cut to 255 bytes.
Str255 RightAligned(const char* text, size_t len, int16_t w) {
  Str255 r;
  size_t width = w > 0 ? size_t(w) : 0;
  size_t pad = width > len ? width - len : 0;
  if (pad > 255) pad = 255;
  std::memset(r.Data, ' ', pad);
  r.Len = uint8_t(pad);
  r.Append(std::string_view(text, len));
  return r;
}

}  // namespace

Str255 PadRight(std::string_view s, uint8_t w, Overlong overlong) {
  s = Cut255(s);
  size_t n = (s.size() <= w || overlong == Overlong::Keep) ? s.size() : w;
  size_t total = n > w ? n : w;
  Str255 r;
  if (n) std::memcpy(r.Data, s.data(), n);
  std::memset(r.Data + n, ' ', total - n);
  r.Len = uint8_t(total);
  return r;
}

int32_t MaxLong(int32_t a, int32_t b) { return a > b ? a : b; }

uint8_t UpCaseChar(uint8_t c) { return kUpper.Map[c]; }

uint8_t LoCaseChar(uint8_t c) { return kLower.Map[c]; }

Str255 UpperStr(std::string_view s) { return MapBytes(s, kUpper); }

Str255 LowerStr(std::string_view s) { return MapBytes(s, kLower); }

void LowerInPlace(char* s, size_t n) {
  unsigned char* p = reinterpret_cast<unsigned char*>(s);
  for (size_t i = 0; i < n; i++) p[i] = kLower.Map[p[i]];
}

uint8_t ConvertChar(uint8_t c, uint8_t d) {
  if (d == Cp866To1251) return kTo1251.Map[c];
  if (d == Cp1251To866) return kTo866.Map[c];
  return c;
}

Str255 ConvertStr(std::string_view s, uint8_t d) {
  if (d == Cp866To1251) return MapBytes(s, kTo1251);
  if (d == Cp1251To866) return MapBytes(s, kTo866);
  return Str255(Cut255(s));
}

Str255 TrimLeft(std::string_view s) {
  s = Cut255(s);
  size_t i = 0;
  while (i < s.size() && TrimChars.Has(uint8_t(s[i]))) i++;
  return Str255(s.substr(i));
}

Str255 TrimRight(std::string_view s) {
  s = Cut255(s);
  size_t n = s.size();
  while (n > 0 && TrimChars.Has(uint8_t(s[n - 1]))) n--;
  return Str255(s.substr(0, n));
}

Str255 TrimBoth(std::string_view s) { return TrimRight(TrimLeft(s)); }

Str255 GetWord(std::string_view s, int16_t& k, const CharSet& d) {
  s = Cut255(s);
  size_t n = s.size();
  size_t i = 0;
  int count = 0;
  // The scan goes on while a byte is left, so trailing delimiters make one
  // further, empty, word: callers loop until the index comes back as -1.
  while (i < n) {
    while (i < n && d.Has(uint8_t(s[i]))) i++;
    size_t start = i;
    while (i < n && !d.Has(uint8_t(s[i]))) i++;
    count++;
    if (count == k) return Str255(s.substr(start, i - start));
  }
  k = -1;
  return Str255();
}

double StrToNum(std::string_view s) {
  s = Cut255(s);
  size_t n = s.size();
  size_t i = 0;
  while (i < n && s[i] == ' ') i++;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    i++;
  }
  size_t numStart = i;
  size_t intStart = i;
  while (i < n && IsDigit(s[i])) i++;
  size_t intDigits = i - intStart;
  if (intDigits == 0) return 0;
  bool plain = true;
  if (i < n && s[i] == '.') {
    plain = false;
    i++;
    size_t fracStart = i;
    while (i < n && IsDigit(s[i])) i++;
    if (i == fracStart) return 0;
  }
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    plain = false;
    i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    size_t expStart = i;
    while (i < n && IsDigit(s[i])) i++;
    if (i == expStart) return 0;
  }
  if (i != n) return 0;

  // Sizes and counts: up to 15 digits are exact as an integer sum.
  if (plain && intDigits <= 15) {
    int64_t v = 0;
    for (size_t j = intStart; j < n; j++) v = v * 10 + (s[j] - '0');
    double r = double(v);
    return negative ? -r : r;
  }
  // from_chars reads the validated form without any locale.
  double r = 0;
  auto res = std::from_chars(s.data() + numStart, s.data() + n, r, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != s.data() + n || !std::isfinite(r)) return 0;
  return negative ? -r : r;
}

Str255 NumToStr(double x, int16_t w) {
  char buf[400];
  size_t len;
  if (std::fabs(x) < 9007199254740992.0 && x == std::trunc(x)) {
    // Exact integers, the common case: digits written from the end.
    int64_t v = int64_t(x);
    bool negative = v < 0;
    uint64_t u = negative ? uint64_t(-v) : uint64_t(v);
    char* end = buf + sizeof buf;
    char* p = end;
    do {
      *--p = char('0' + u % 10);
      u /= 10;
    } while (u);
    if (negative) *--p = '-';
    len = size_t(end - p);
    return RightAligned(p, len, w);
  }
  if (std::isnan(x)) return RightAligned("Nan", 3, w);
  if (std::isinf(x)) return x > 0 ? RightAligned("+Inf", 4, w) : RightAligned("-Inf", 4, w);
  // Halves round away from zero; the rounded value is integral, so %.0f
  // writes it exactly and never meets a decimal point.
  double r = std::round(x);
  int written = std::snprintf(buf, sizeof buf, "%.0f", r);
  len = written > 0 ? size_t(written) : 0;
  if (len >= sizeof buf) len = sizeof buf - 1;
  // A value that rounds to zero carries no sign.
  if (len == 2 && buf[0] == '-' && buf[1] == '0') return RightAligned("0", 1, w);
  return RightAligned(buf, len, w);
}

Str255 NumToStrZero(double x, int16_t w) {
  Str255 r = NumToStr(x, w);
  for (int i = 0; i < r.Len; i++)
    if (r.Data[i] == ' ') r.Data[i] = '0';
  return r;
}

Str4 HexWord(uint16_t v) {
  Str4 r;
  r.Data[0] = kHexDigits[(v >> 12) & 15];
  r.Data[1] = kHexDigits[(v >> 8) & 15];
  r.Data[2] = kHexDigits[(v >> 4) & 15];
  r.Data[3] = kHexDigits[v & 15];
  r.Len = 4;
  return r;
}

bool FlagSet(uint32_t f, uint32_t m) { return (f & m) == m; }

uint32_t HiWordOf(uint32_t v) { return v >> 16; }

uint32_t LoWordOf(uint32_t v) { return v & 0xFFFF; }
