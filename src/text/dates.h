// Packed DOS dates and times, their texts, and their comparison.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_str.h"

// Date in the high 16 bits (year-1980:7, month:4, day:5), time in the low
// 16 bits (hour:5, minute:6, second/2:5).
using PackedDateTime = uint32_t;

struct DateTimeFields {
  uint16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
};

// Returns the fields of p; every value unpacks.
DateTimeFields UnpackDateTime(PackedDateTime p);
// Returns the fields packed with 16-bit carrying arithmetic, unchecked.
PackedDateTime PackDateTime(const DateTimeFields& f);
// Returns the date of a day-month-year text in the date half, or 0 when unreadable.
PackedDateTime DateOfText(std::string_view s);
// Returns the time of an hour:minute[:second] text in the time half, or 0 when unreadable.
PackedDateTime TimeOfText(std::string_view s);
// Returns the date half of DateOfText(date) with the time half of TimeOfText(time).
PackedDateTime DateTimeOfTexts(std::string_view date, std::string_view time);
// Returns day, sep, month, sep, four-digit year.
Str20 DateText(PackedDateTime p, std::string_view sep);
// Returns hour, sep, minute, sep, second.
Str20 TimeText(PackedDateTime p, std::string_view sep);
// Returns DateText, one space, TimeText.
Str40 DateTimeText(PackedDateTime p, std::string_view dateSep, std::string_view timeSep);
// Returns 1, 0 or -1 as a is later than, equal to or earlier than b.
int16_t CompareDateTimes(PackedDateTime a, PackedDateTime b);
