// Packed DOS dates and times: fields, texts and comparison. Pure: the
// current date lives in current_date.cpp.
#include "text/dates.h"

namespace {

inline std::string_view CutTo(std::string_view s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The digit groups of a date or time text, read from its first 12 characters.
struct DigitGroups {
  int Count = 0;  // groups found, at most three
  uint16_t Value[3] = {0, 0, 0};
};

DigitGroups ReadGroups(std::string_view s) {
  s = CutTo(CutTo(s, 20), 12);
  DigitGroups g;
  size_t n = s.size();
  size_t i = 0;
  while (g.Count < 3) {
    // Group 1 must start at the first character; later ones pass over
    // whatever separates them.
    if (g.Count > 0)
      while (i < n && !(s[i] >= '0' && s[i] <= '9')) i++;
    if (i >= n || !(s[i] >= '0' && s[i] <= '9')) break;
    uint16_t v = 0;
    int digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      // Only the first four digits of a run count; the rest are dropped.
      if (digits < 4) v = uint16_t(v * 10 + (s[i] - '0'));
      digits++;
      i++;
    }
    g.Value[g.Count++] = v;
  }
  return g;
}

inline void PutTwo(char* p, unsigned v) {
  p[0] = char('0' + v / 10 % 10);
  p[1] = char('0' + v % 10);
}

// Writes day, sep, month, sep, year at p; returns the length.
size_t PutDate(char* p, PackedDateTime t, std::string_view sep) {
  unsigned date = t >> 16;
  unsigned year = (date >> 9) + 1980;
  size_t n = 0;
  PutTwo(p + n, date & 31);
  n += 2;
  for (char c : sep) p[n++] = c;
  PutTwo(p + n, (date >> 5) & 15);
  n += 2;
  for (char c : sep) p[n++] = c;
  PutTwo(p + n, year / 100);
  PutTwo(p + n + 2, year % 100);
  return n + 4;
}

// Writes hour, sep, minute, sep, second at p; returns the length.
size_t PutTime(char* p, PackedDateTime t, std::string_view sep) {
  unsigned time = t & 0xFFFF;
  size_t n = 0;
  PutTwo(p + n, time >> 11);
  n += 2;
  for (char c : sep) p[n++] = c;
  PutTwo(p + n, (time >> 5) & 63);
  n += 2;
  for (char c : sep) p[n++] = c;
  PutTwo(p + n, (time & 31) * 2);
  return n + 2;
}

}  // namespace

DateTimeFields UnpackDateTime(PackedDateTime p) {
  uint16_t date = uint16_t(p >> 16);
  uint16_t time = uint16_t(p & 0xFFFF);
  DateTimeFields f;
  f.Year = uint16_t((date >> 9) + 1980);
  f.Month = uint16_t((date >> 5) & 15);
  f.Day = uint16_t(date & 31);
  f.Hour = uint16_t(time >> 11);
  f.Minute = uint16_t((time >> 5) & 63);
  f.Second = uint16_t((time & 31) * 2);
  return f;
}

PackedDateTime PackDateTime(const DateTimeFields& f) {
  // Unsigned wrap-around, then the low 16 bits: the 16-bit sums of DOS,
  // with out-of-range fields carrying into the next field up.
  uint32_t date = ((uint32_t(f.Year) - 1980u) * 512u + uint32_t(f.Month) * 32u + f.Day) & 0xFFFF;
  uint32_t time = (uint32_t(f.Hour) * 2048u + uint32_t(f.Minute) * 32u + f.Second / 2u) & 0xFFFF;
  return (date << 16) | time;
}

PackedDateTime DateOfText(std::string_view s) {
  DigitGroups g = ReadGroups(s);
  if (g.Count < 3) return 0;
  DateTimeFields f{};
  f.Day = g.Value[0];
  f.Month = g.Value[1];
  f.Year = g.Value[2] < 100 ? uint16_t(g.Value[2] + 1900) : g.Value[2];
  return PackDateTime(f);
}

PackedDateTime TimeOfText(std::string_view s) {
  DigitGroups g = ReadGroups(s);
  if (g.Count < 2) return 0;
  DateTimeFields f{};
  f.Year = 1980;
  f.Hour = g.Value[0];
  f.Minute = g.Value[1];
  f.Second = g.Count > 2 ? g.Value[2] : 0;
  // The date half of a time is of no use to anyone: keep it 0.
  return PackDateTime(f) & 0xFFFF;
}

PackedDateTime DateTimeOfTexts(std::string_view date, std::string_view time) {
  return (DateOfText(date) & 0xFFFF0000u) | (TimeOfText(time) & 0xFFFFu);
}

Str20 DateText(PackedDateTime p, std::string_view sep) {
  char buf[20];
  size_t n = PutDate(buf, p, CutTo(sep, 4));
  return Str20(std::string_view(buf, n));
}

Str20 TimeText(PackedDateTime p, std::string_view sep) {
  char buf[20];
  size_t n = PutTime(buf, p, CutTo(sep, 4));
  return Str20(std::string_view(buf, n));
}

Str40 DateTimeText(PackedDateTime p, std::string_view dateSep, std::string_view timeSep) {
  char buf[40];
  size_t n = PutDate(buf, p, CutTo(dateSep, 4));
  buf[n++] = ' ';
  n += PutTime(buf + n, p, CutTo(timeSep, 4));
  return Str40(std::string_view(buf, n));
}

int16_t CompareDateTimes(PackedDateTime a, PackedDateTime b) {
  // The fields lie from the most significant bits down, so the packed
  // values compare as the field sequence does.
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}
