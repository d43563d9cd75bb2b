// The host's clock and time zone: broken-down local time of a Unix time and back (with the
// daylight-saving state in force at that moment), the current time, and the current UTC offset.
#pragma once

#include <cstdint>

// A local calendar time; fields in their natural ranges (Month 1-12, Day 1-31, ...).
struct TLocalTime {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// Local time of a Unix time (seconds since 1970-01-01 UTC); false when the host cannot say.
bool UnixToLocalTime(int64_t unixSeconds, TLocalTime& local);
// Unix time of a local time (milliseconds ignored); a time that does not exist or exists twice
// around a daylight-saving change is resolved as the host resolves it. False when impossible.
bool LocalTimeToUnix(const TLocalTime& local, int64_t& unixSeconds);
// The current local time, to the millisecond.
TLocalTime NowLocalTime();
// The current difference UTC - local time in seconds (daylight saving included); 0 when unknown.
int32_t CurrentUtcBiasSeconds();
