// Packed local times of host seconds, converted once per hour, against the
// host's own conversion of every second, across changes of offset.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/listing/dir_listing.h"
#include "text/dates.h"

namespace {

uint32_t HostPacked(int64_t sec) {
  HostDateTime t;
  if (!HostLocalTime(sec, t)) return 0;
  return PackDateTime(DateTimeFields{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second});
}

// The zone is read once per process, so it is set before any conversion.
class LocalTimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Half-hour offsets, changes at 02:30 and 01:45 local time: no change falls on a whole UTC hour.
    setenv("TZ", "XST-5:30XDT-6:15,M3.2.0/2:30,M11.1.0/1:45", 1);
  }
};

TEST_F(LocalTimeTest, EverySecondAroundOffsetChangesAndMidnightsMatchTheHost) {
  struct Row {
    const char* Name;
    int64_t From;  // host seconds
    int64_t Span;
  };
  const Row rows[] = {
      {"spring change, 8 March 2026", 1772920800, 2 * 86400},
      {"autumn change, 1 November 2026", 1793404800, 2 * 86400},
      {"an ordinary summer day", 1783036800, 86400},
      {"the turn of the year 2026", 1798675200, 2 * 86400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    int mismatches = 0;
    for (int64_t s = row.From; s < row.From + row.Span && mismatches < 5; s++)
      if (PackHostTime(s) != HostPacked(s)) {
        ADD_FAILURE() << "second " << s;
        mismatches++;
      }
  }
}

}  // namespace
