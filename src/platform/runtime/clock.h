// The host clock in local time, and a cheap monotonic clock.
#pragma once

#include <cstdint>

// Fills the current local date.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day);
// Fills the current local time.
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second);
// Returns a monotonic clock in milliseconds that is cheap to read.
int64_t CoarseMilliseconds();
