// Local time through the C library's time-zone database (localtime_r, mktime).
#include "platform/LocalTime.h"

#include <cerrno>
#include <ctime>

namespace {

// std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 become 2024 and 1.
TLocalTime FromTm(const std::tm& tm, int millisecond) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
          tm.tm_min,         tm.tm_sec,     millisecond};
}

}  // namespace

bool UnixToLocalTime(int64_t unixSeconds, TLocalTime& local) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // On failure `local` keeps its previous value.
  if (::localtime_r(&t, &tm) == nullptr) return false;
  local = FromTm(tm, 0);
  return true;
}

bool LocalTimeToUnix(const TLocalTime& local, int64_t& unixSeconds) {
  std::tm tm{};
  tm.tm_year = local.Year - 1900;
  tm.tm_mon = local.Month - 1;
  tm.tm_mday = local.Day;
  tm.tm_hour = local.Hour;
  tm.tm_min = local.Minute;
  tm.tm_sec = local.Second;
  // Lets mktime work out whether summer time applies on that date.
  tm.tm_isdst = -1;
  // -1 is also a valid result (one second before the epoch), so failure is told by errno.
  errno = 0;
  // mktime normalises fields out of range instead of refusing them: 31 April becomes 1 May.
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return false;
  unixSeconds = static_cast<int64_t>(t);
  return true;
}

TLocalTime NowLocalTime() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  if (::localtime_r(&ts.tv_sec, &tm) == nullptr) return {};
  // Division truncates, so 999999999 ns gives 999 and the milliseconds cannot reach 1000.
  return FromTm(tm, static_cast<int>(ts.tv_nsec / 1000000));
}

int32_t CurrentUtcBiasSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (::localtime_r(&now, &tm) == nullptr) return 0;
  // tm_gmtoff counts seconds east of UTC; negated, two hours east gives -7200, the amount to add
  // to local time to get UTC.
  return static_cast<int32_t>(-tm.tm_gmtoff);
}
