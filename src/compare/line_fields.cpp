#include "compare/line_fields.h"

#include <cstdint>
#include <cstring>

#include "lists/paths.h"
#include "platform/compiler.h"
#include "text/strings.h"

#if DISKLIST_HAS_SSE2
#include <emmintrin.h>
#define DISKLIST_SPLIT_BY_MASK 1
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define DISKLIST_SWAR_DIGITS 1
#endif

namespace {

inline bool IsWordDelimiter(char c) { return c == ' ' || c == '\t'; }

// The plain reading of the first four words, byte by byte.
LineWords SplitByBytes(std::string_view line) {
  LineWords w;
  const char* p = line.data();
  size_t n = line.size();
  size_t i = 0;
  for (int k = 0; k < 4 && i < n; k++) {
    while (i < n && IsWordDelimiter(p[i])) i++;
    size_t start = i;
    while (i < n && !IsWordDelimiter(p[i])) i++;
    w.Word[k] = std::string_view(p + start, i - start);
  }
  return w;
}

#ifdef DISKLIST_SPLIT_BY_MASK
// A line of this many bytes (at least one load's worth) is split from a bit mask of its delimiters.
constexpr size_t MaskedLineMin = 16, MaskedLine = 256;

// Bit i set when byte i of the 16 at p is a space or a tab.
inline uint64_t DelimiterBits(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i d = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
  return uint64_t(uint32_t(_mm_movemask_epi8(d)));
}

// The first position from i on whose bit in mask (words 64-bit words) is set
// (or, for want = 0, clear); 64 * words when none.
inline size_t NextBit(const uint64_t* mask, size_t words, size_t i, uint64_t flip) {
  for (size_t k = i >> 6; k < words; k++, i = k << 6) {
    uint64_t bits = (mask[k] ^ flip) & (~0ull << (i & 63));
    if (bits) return (k << 6) + size_t(CountTrailingZeros64(bits));
  }
  return words << 6;
}

// SplitByMask of a line of 16 to 64 bytes, its mask held in one register.
LineWords SplitShortByMask(const char* p, size_t n) {
  uint64_t mask = 0;
  size_t o = 0;
  for (; o + 16 <= n; o += 16) mask |= DelimiterBits(p + o) << o;
  // The last bytes are read as the 16 that end the line, never past it.
  if (o < n) mask |= (DelimiterBits(p + n - 16) >> (o + 16 - n)) << o;
  if (n < 64) mask |= ~0ull << n;  // past the end ends a word
  LineWords w;
  size_t i = 0;
  for (int k = 0; k < 4 && i < n; k++) {
    uint64_t starts = ~mask & (~0ull << i);
    if (!starts) break;
    i = size_t(CountTrailingZeros64(starts));
    uint64_t ends = mask & (~0ull << i);
    size_t end = ends ? size_t(CountTrailingZeros64(ends)) : 64;
    w.Word[k] = std::string_view(p + i, end - i);
    i = end;
  }
  return w;
}

// SplitByBytes without a branch per byte: the delimiters of 16 bytes at a
// time as bits, the words' ends found by counting zero bits.
LineWords SplitByMask(std::string_view line) {
  const char* p = line.data();
  size_t n = line.size();
  if (n <= 64) return SplitShortByMask(p, n);
  uint64_t mask[MaskedLine / 64] = {};
  size_t words = (n + 63) / 64;
  size_t o = 0;
  for (; o + 16 <= n; o += 16) mask[o >> 6] |= DelimiterBits(p + o) << (o & 63);
  // The last bytes are read as the 16 that end the line, never past it.
  if (o < n) mask[o >> 6] |= (DelimiterBits(p + n - 16) >> (o + 16 - n)) << (o & 63);
  if (n & 63) mask[n >> 6] |= ~0ull << (n & 63);  // past the end ends a word
  LineWords w;
  size_t i = 0;
  for (int k = 0; k < 4; k++) {
    i = NextBit(mask, words, i, ~0ull);
    if (i >= n) break;
    size_t end = NextBit(mask, words, i, 0);
    w.Word[k] = std::string_view(p + i, end - i);
    i = end;
  }
  return w;
}
#endif

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline uint16_t Digits(const char* p, int n) {
  uint16_t v = 0;
  for (int i = 0; i < n; i++) v = uint16_t(v * 10 + (p[i] - '0'));
  return v;
}

#ifndef DISKLIST_SWAR_DIGITS
// Whether s is three digit groups of the given widths, one non-digit between them.
bool IsThreeGroups(std::string_view s, int a, int b, int c) {
  if (s.size() != size_t(a + b + c + 2)) return false;
  for (int i = 0; i < int(s.size()); i++) {
    bool separator = i == a || i == a + b + 1;
    if (IsDigit(s[size_t(i)]) == separator) return false;
  }
  return true;
}
#endif

#ifdef DISKLIST_SWAR_DIGITS
inline uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// 0x80 in each of the 8 bytes of x that is not an ASCII digit, 0 in the others.
inline uint64_t NonDigitBytes(uint64_t x) {
  uint64_t odd = ((x & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                 (((x & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull);
  return (((odd & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | odd) & 0x8080808080808080ull;
}

// Two digits, one separator, two digits, one separator, two digits: bytes 2 and 5 not digits.
constexpr uint64_t TwoTwoTwo = 0x0000800000800000ull;
#endif

// Whether date is DD-MM-YYYY and time HH:MM:SS, the separators any non-digits.
inline bool ScanShaped(std::string_view date, std::string_view time) {
#ifdef DISKLIST_SWAR_DIGITS
  return date.size() == 10 && time.size() == 8 && NonDigitBytes(Load64(date.data())) == TwoTwoTwo &&
         NonDigitBytes(Load64(time.data())) == TwoTwoTwo && IsDigit(date[8]) && IsDigit(date[9]);
#else
  return IsThreeGroups(date, 2, 2, 4) && IsThreeGroups(time, 2, 2, 2);
#endif
}

}  // namespace

LineWords SplitListLine(std::string_view line) {
#ifdef DISKLIST_SPLIT_BY_MASK
  if (line.size() >= MaskedLineMin && line.size() <= MaskedLine) return SplitByMask(line);
#endif
  return SplitByBytes(line);
}

FirstWord FirstWordOf(std::string_view line) {
  const char* p = line.data();
  size_t n = line.size();
#ifdef DISKLIST_SPLIT_BY_MASK
  // Mostly a name of up to 12 bytes and its padding: found in the first 16 bytes.
  if (n >= 16 && !IsWordDelimiter(p[0])) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i d = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    uint32_t ends = uint32_t(_mm_movemask_epi8(d));
    if (ends) {
      uint32_t length = uint32_t(CountTrailingZeros32(ends));
      uint32_t slashes = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))) & ((1u << length) - 1);
      return FirstWord{std::string_view(p, length), slashes ? size_t(31 - CountLeadingZeros32(slashes)) : std::string_view::npos};
    }
  }
#endif
  size_t i = 0;
  while (i < n && IsWordDelimiter(p[i])) i++;
  size_t start = i;
  while (i < n && !IsWordDelimiter(p[i])) i++;
  std::string_view word(p + start, i - start);
  return FirstWord{word, word.rfind('\\')};
}

bool SplitDriveLetterWord(std::string_view word, Str67& dir, Str12& name) {
  if (word.size() < 2 || word[1] != ':') return false;
  dir = DirPart(word);
  name = NameExtPart(word);
  return true;
}

int64_t SizeOfText(std::string_view s) {
  // Plain digit strings are the rule in a file list; up to 15 digits the
  // number is exact as a double, so reading it directly gives the same value.
  if (!s.empty() && s.size() <= 15) {
    int64_t v = 0;
    size_t i = 0;
    for (; i < s.size(); i++) {
      unsigned d = unsigned(uint8_t(s[i])) - '0';
      if (d > 9) break;
      v = v * 10 + d;
    }
    if (i == s.size()) return v;
  }
  double x = StrToNum(s);
  if (!(x == x)) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;  // 2^63 and above
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(x);
}

PackedDateTime DateTimeOfWords(std::string_view date, std::string_view time) {
  // The scan writes DD-MM-YYYY and HH:MM:SS: read at once, these give the
  // very fields DateTimeOfTexts reads from them.
  if (ScanShaped(date, time)) {
    const char* d = date.data();
    const char* t = time.data();
    uint32_t year = Digits(d + 6, 4);
    if (year < 100) year += 1900;
    // PackDateTime's 16-bit sums of each half.
    uint32_t day = ((year - 1980u) * 512u + uint32_t(Digits(d + 3, 2)) * 32u + Digits(d, 2)) & 0xFFFFu;
    uint32_t clock = (uint32_t(Digits(t, 2)) * 2048u + uint32_t(Digits(t + 3, 2)) * 32u + Digits(t + 6, 2) / 2u) & 0xFFFFu;
    return (day << 16) | clock;
  }
  return DateTimeOfTexts(CutText(date, MaxDateTimeText), CutText(time, MaxDateTimeText));
}

namespace {

// Returns true when text has the shape of pattern: '9' a digit, any other byte itself.
bool HasShape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); i++) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

}  // namespace

bool HashWordOf(std::string_view line, const LineWords& w, ListDigest& digest) {
  if (w.Word[3].empty()) return false;
  size_t i = size_t(w.Word[3].data() + w.Word[3].size() - line.data());
  while (i < line.size() && IsWordDelimiter(line[i])) i++;
  size_t end = i;
  while (end < line.size() && !IsWordDelimiter(line[end])) end++;
  if (end - i != 2 * ListHashBytes) return false;
  ListDigest d;
  for (size_t k = 0; k < 2 * ListHashBytes; k++) {
    char c = line[i + k];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return false;
    if (k % 2 == 0)
      d.Bytes[k / 2] = uint8_t(v << 4);
    else
      d.Bytes[k / 2] |= uint8_t(v);
  }
  digest = d;
  return true;
}

bool IsFileListLine(std::string_view line) {
  LineWords w = SplitListLine(line);
  if (w.Word[0].empty()) return false;
  if (w.Word[0].back() == '\\') return true;
  if (w.Word[1].empty()) return false;
  for (char c : w.Word[1])
    if (c < '0' || c > '9') return false;
  return HasShape(w.Word[2], "99-99-9999") && HasShape(w.Word[3], "99:99:99");
}
