#include "compare/line_fields.h"

#include <cstdint>

#include "lists/paths.h"
#include "text/strings.h"

namespace {

inline bool IsWordDelimiter(char c) { return c == ' ' || c == '\t'; }

}  // namespace

LineWords SplitListLine(std::string_view line) {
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
  return DateTimeOfTexts(CutText(date, MaxDateTimeText), CutText(time, MaxDateTimeText));
}
