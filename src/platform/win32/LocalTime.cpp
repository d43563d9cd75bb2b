// Local time as Windows computes it: the current time zone's rules, standard or daylight time
// as in force at the moment converted (SystemTimeToTzSpecificLocalTime and its reverse), and
// the current bias.
#include "platform/LocalTime.h"

#include "platform/win32/Win32.h"

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01, and per second.
constexpr int64_t kEpochDifference = 116444736000000000;
constexpr int64_t kTicksPerSecond = 10000000;

bool FileTimeOfUnix(int64_t unixSeconds, FILETIME& time) {
  // The bound is -11644473600, the second of 1601-01-01 itself, which still passes and gives 0
  // ticks; an earlier one would go negative and wrap in the unsigned value.
  if (unixSeconds < -kEpochDifference / kTicksPerSecond) return false;
  const uint64_t ticks = static_cast<uint64_t>(unixSeconds * kTicksPerSecond + kEpochDifference);
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return true;
}

TLocalTime FromSystemTime(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace

// `local` is written only on success; a moment before 1601 or a failed conversion returns false
// and leaves it as it was.
bool UnixToLocalTime(int64_t unixSeconds, TLocalTime& local) {
  FILETIME utcFile;
  SYSTEMTIME utc, localTime;
  if (!FileTimeOfUnix(unixSeconds, utcFile) || !::FileTimeToSystemTime(&utcFile, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &localTime))
    return false;
  local = FromSystemTime(localTime);
  local.Millisecond = 0;
  return true;
}

bool LocalTimeToUnix(const TLocalTime& local, int64_t& unixSeconds) {
  // Zeroed, so the milliseconds stay 0 whatever `local` holds: the ticks come out as whole seconds
  // and the division below is exact, also before 1970 (a difference of -10000000 ticks gives -1).
  SYSTEMTIME localTime{};
  localTime.wYear = static_cast<WORD>(local.Year);
  localTime.wMonth = static_cast<WORD>(local.Month);
  localTime.wDay = static_cast<WORD>(local.Day);
  localTime.wHour = static_cast<WORD>(local.Hour);
  localTime.wMinute = static_cast<WORD>(local.Minute);
  localTime.wSecond = static_cast<WORD>(local.Second);
  SYSTEMTIME utc;
  FILETIME utcFile;
  if (local.Year < 1601 || local.Year > 30827 ||
      !::TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &utc) ||
      !::SystemTimeToFileTime(&utc, &utcFile))
    return false;
  const int64_t ticks = (static_cast<int64_t>(utcFile.dwHighDateTime) << 32) | utcFile.dwLowDateTime;
  unixSeconds = (ticks - kEpochDifference) / kTicksPerSecond;
  return true;
}

TLocalTime NowLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return FromSystemTime(now);
}

// Seconds to add to local time to get UTC, 0 when the zone cannot be read. One hour east of
// Greenwich with daylight time in force: -60 + -60 = -120 minutes, returned as -7200.
int32_t CurrentUtcBiasSeconds() {
  TIME_ZONE_INFORMATION zone;
  const DWORD state = ::GetTimeZoneInformation(&zone);
  if (state == TIME_ZONE_ID_INVALID) return 0;
  LONG minutes = zone.Bias;
  // In neither state the zone has no daylight changes, and Bias stands alone.
  if (state == TIME_ZONE_ID_DAYLIGHT) minutes += zone.DaylightBias;
  else if (state == TIME_ZONE_ID_STANDARD) minutes += zone.StandardBias;
  return static_cast<int32_t>(minutes) * 60;
}
