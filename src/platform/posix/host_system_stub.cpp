// Local time for the listing's dates until the clock's own host file comes:
// weak, so that its definition takes over without a clash. Delete then.
#include <time.h>

#include "platform/host.h"

__attribute__((weak)) bool HostLocalTime(int64_t sec, HostDateTime& local) {
  time_t t = time_t(sec);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  local = HostDateTime{uint16_t(tm.tm_year + 1900), uint16_t(tm.tm_mon + 1), uint16_t(tm.tm_mday),
                       uint16_t(tm.tm_hour),        uint16_t(tm.tm_min),     uint16_t(tm.tm_sec > 59 ? 59 : tm.tm_sec)};
  return true;
}
