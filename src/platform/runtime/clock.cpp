#include "platform/runtime/clock.h"

#include "platform/host.h"

namespace {

HostDateTime LocalNow() {
  HostDateTime t;
  // A time the host cannot convert reads as a zeroed one: day 0 of 1900.
  if (!HostLocalTime(HostSecondsNow(), t)) t = HostDateTime{1900, 1, 0, 0, 0, 0};
  return t;
}

}  // namespace

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day) {
  HostDateTime t = LocalNow();
  year = t.Year;
  month = t.Month;
  day = t.Day;
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second) {
  HostDateTime t = LocalNow();
  hour = t.Hour;
  minute = t.Minute;
  second = t.Second;
}

int64_t CoarseMilliseconds() { return HostCoarseMilliseconds(); }
