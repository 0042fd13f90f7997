#include "platform/clock.h"

#include <time.h>

namespace {

struct tm LocalNow() {
  static bool zoneRead = false;
  // localtime_r need not read TZ itself.
  if (!zoneRead) {
    tzset();
    zoneRead = true;
  }
  time_t now = time(nullptr);
  struct tm t = {};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day) {
  struct tm t = LocalNow();
  year = uint16_t(t.tm_year + 1900);
  month = uint16_t(t.tm_mon + 1);
  day = uint16_t(t.tm_mday);
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second) {
  struct tm t = LocalNow();
  hour = uint16_t(t.tm_hour);
  minute = uint16_t(t.tm_min);
  // A leap second shows as 59, as DOS has no 60.
  second = uint16_t(t.tm_sec > 59 ? 59 : t.tm_sec);
}
