// The current date and time from the platform clock.
#include "platform/runtime/clock.h"
#include "text/current_date.h"

PackedDateTime CurrentDateTime() {
  DateTimeFields f{};
  // Date first, then time, as the clock is asked on DOS.
  GetDate(f.Year, f.Month, f.Day);
  GetTime(f.Hour, f.Minute, f.Second);
  return PackDateTime(f);
}
