// DOS date/time words, the platform date-time and local time: exact values, round trips, the
// 1980 lower bound and odd seconds, and the time-zone conversions under fixed zones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "../platform/TestFolder.h"
#include "archive/SvUtils.h"

namespace {

// Fixes the process's time zone for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. The C
  // library takes up the new zone at tzset.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) FOld = old, FHadOld = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // A variable that was unset must be removed again, because an empty TZ does not mean the same
    // as none.
    if (FHadOld) {
      ::setenv("TZ", FOld.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string FOld;
  bool FHadOld = false;
};

// Packs seven bits of year, four of month and five of day: 1980-01-01 gives (1 << 5) | 1 = 0x0021.
// Nothing is range-checked, which lets the tests build month 13 or February 29 of a common year.
constexpr uint16_t DosDate(int y, int m, int d) {
  return uint16_t(((y - 1980) << 9) | (m << 5) | d);
}
// Seconds are stored halved in five bits, so 59 becomes 29 and reads back as 58. Hour 24 and
// minute 60 still fit their fields and serve as bad input.
constexpr uint16_t DosTime(int h, int mi, int s) {
  return uint16_t((h << 11) | (mi << 5) | (s / 2));
}
constexpr double kSecond = 1.0 / 86400;
// 1980-01-01 in days since 1899-12-30.
constexpr double k1980 = 29221;

TEST(SvUtilsTime, DosWordsToDateTime) {
  EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(DosDate(1980, 1, 1), 0), k1980);
  EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(DosDate(2000, 3, 1), DosTime(12, 0, 0)), 36586.5);
  EXPECT_NEAR(DosDateTimeToDateTime(DosDate(2024, 2, 29), DosTime(23, 59, 58)),
              45351 + 1 - 2 * kSecond, 1e-9);
  // 2107 is the last year seven bits can hold: 1980 + 127.
  EXPECT_NEAR(DosDateTimeToDateTime(DosDate(2107, 12, 31), DosTime(23, 59, 58)),
              DosDateTimeToDateTime(DosDate(2107, 12, 31), 0) + 1 - 2 * kSecond, 1e-9);
  // Words that name no moment give 0.
  EXPECT_EQ(DosDateTimeToDateTime(0, 0), 0.0);                     // month 0
  EXPECT_EQ(DosDateTimeToDateTime(DosDate(2023, 2, 29), 0), 0.0);  // no leap day
  EXPECT_EQ(DosDateTimeToDateTime(DosDate(2023, 13, 1), 0), 0.0);
  EXPECT_EQ(DosDateTimeToDateTime(DosDate(2023, 1, 1), DosTime(24, 0, 0)), 0.0);
  EXPECT_EQ(DosDateTimeToDateTime(DosDate(2023, 1, 1), DosTime(0, 60, 0)), 0.0);
  // The raw word 30 fills only the seconds field, and 30 * 2 = 60 is out of range.
  EXPECT_EQ(DosDateTimeToDateTime(DosDate(2023, 1, 1), 30), 0.0);  // 60 seconds
}

TEST(SvUtilsTime, DateTimeToDosWords) {
  // The date word goes in the upper half, so packed values compare in time order.
  auto packed = [](uint16_t d, uint16_t t) { return (uint32_t(d) << 16) | t; };
  EXPECT_EQ(DateTimeToDosDateTime(k1980), packed(DosDate(1980, 1, 1), 0));
  EXPECT_EQ(DateTimeToDosDateTime(k1980), 0x00210000u);
  EXPECT_EQ(DateTimeToDosDateTime(k1980 - kSecond), 0u);  // 1979-12-31 23:59:59: no DOS form
  EXPECT_EQ(DateTimeToDosDateTime(0), 0u);
  EXPECT_EQ(DateTimeToDosDateTime(-5.5), 0u);
  // Odd seconds round down to the even second below.
  const double t = DosDateTimeToDateTime(DosDate(2021, 6, 15), DosTime(10, 20, 30));
  EXPECT_EQ(DateTimeToDosDateTime(t + kSecond), packed(DosDate(2021, 6, 15), DosTime(10, 20, 30)));
  // Just short of the next even second must still round down, not to the nearest.
  EXPECT_EQ(DateTimeToDosDateTime(t + 1.999 * kSecond),
            packed(DosDate(2021, 6, 15), DosTime(10, 20, 30)));
  EXPECT_EQ(DateTimeToDosDateTime(t + 2 * kSecond),
            packed(DosDate(2021, 6, 15), DosTime(10, 20, 32)));
  const double last = DosDateTimeToDateTime(DosDate(2107, 12, 31), DosTime(23, 59, 58));
  // 23:59:59 still falls back to 23:59:58 of the last day. One second more would need year offset
  // 128, which has no room in the date word.
  EXPECT_EQ(DateTimeToDosDateTime(last + kSecond),
            packed(DosDate(2107, 12, 31), DosTime(23, 59, 58)));
  EXPECT_EQ(DateTimeToDosDateTime(last + 2 * kSecond), 0u);  // 2108
}

TEST(SvUtilsTime, RoundTripOverTheWholeRange) {
  // Every day's boundaries from 1980 to 2107 and a spread of times of day.
  for (int y = 1980; y <= 2107; ++y) {
    for (int m = 1; m <= 12; ++m) {
      // The full leap-year rule matters because the range includes 2100, which is divisible by 4
      // but has no February 29.
      const int days[] = {31, (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28,
                          31, 30,
                          31, 30,
                          31, 31,
                          30, 31,
                          30, 31};
      for (int d : {1, days[m - 1]}) {
        for (uint16_t tw :
             {DosTime(0, 0, 0), DosTime(0, 0, 2), DosTime(12, 34, 56), DosTime(23, 59, 58)}) {
          const uint16_t dw = DosDate(y, m, d);
          // The comparison is exact: a day fraction that lands a hair below an even second would
          // come back two seconds early if it were simply cut off.
          ASSERT_EQ(DateTimeToDosDateTime(DosDateTimeToDateTime(dw, tw)), (uint32_t(dw) << 16) | tw)
              << y << "-" << m << "-" << d << " " << tw;
        }
      }
    }
  }
}

TEST(SvUtilsTime, UnixAndLocalTimeUnderFixedZones) {
  {
    ScopedTimeZone tz("UTC0");
    EXPECT_EQ(TimeZoneBiasSeconds(), 0);
    // 25569 is the number of days from 1899-12-30 to 1970-01-01.
    EXPECT_DOUBLE_EQ(UnixTimeToLocalDateTime(0), 25569.0);
    EXPECT_EQ(LocalDateTimeToUnixTime(25569.0), 0);
    EXPECT_EQ(LocalDateTimeToUnixTime(25569.0 - kSecond), -1);  // -1 is a real time
  }
  {
    ScopedTimeZone tz("JST-9");
    // The bias is UTC minus local time, so zones east of Greenwich are negative, as in the TZ
    // string. Nine hours are 9 / 24 = 0.375 of a day in the next check.
    EXPECT_EQ(TimeZoneBiasSeconds(), -9 * 3600);
    EXPECT_DOUBLE_EQ(UnixTimeToLocalDateTime(0), 25569.375);
    EXPECT_EQ(LocalDateTimeToUnixTime(25569.375), 0);
  }
  {
    // Daylight saving time applies by the date converted, not by today's state.
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const int64_t winter = 1705320000;  // 2024-01-15 12:00:00 UTC
    const int64_t summer = 1721044800;  // 2024-07-15 12:00:00 UTC
    EXPECT_NEAR(UnixTimeToLocalDateTime(winter),
                DosDateTimeToDateTime(DosDate(2024, 1, 15), DosTime(13, 0, 0)), 1e-9);
    EXPECT_NEAR(UnixTimeToLocalDateTime(summer),
                DosDateTimeToDateTime(DosDate(2024, 7, 15), DosTime(14, 0, 0)), 1e-9);
    // The local value carries no daylight-saving mark, so the way back must work out the offset
    // from the date itself.
    EXPECT_EQ(LocalDateTimeToUnixTime(UnixTimeToLocalDateTime(summer)), summer);
    EXPECT_EQ(LocalDateTimeToUnixTime(UnixTimeToLocalDateTime(winter)), winter);
    // The bias describes the present moment, so either value is right depending on when the test
    // runs.
    const int32_t bias = TimeZoneBiasSeconds();
    EXPECT_TRUE(bias == -3600 || bias == -7200) << bias;
  }
}

TEST(SvUtilsTime, NowIsTheClock) {
  ScopedTimeZone tz("UTC0");
  const double expected = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400;
  // The two clock readings happen at different moments, hence the slack of five seconds.
  EXPECT_NEAR(NowDateTime(), expected, 5 * kSecond);
}

TEST(SvUtilsTime, FileTimesAtDosPrecision) {
  ScopedTimeZone tz("JST-9");
  TestFolder t;
  t.File("f");
  // 2023-05-06 07:08:09 UTC = 16:08:09 in Tokyo; DOS keeps 16:08:08.
  const int64_t unixTime = 1683356889;
  struct timespec times[2] = {{unixTime, 0}, {unixTime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.Host("f").c_str(), times, 0), 0);
  EXPECT_NEAR(FileDateTimeOf(t.Engine("f")),
              DosDateTimeToDateTime(DosDate(2023, 5, 6), DosTime(16, 8, 8)), 1e-9);

  // Setting goes through the DOS form as well.
  const double when = DosDateTimeToDateTime(DosDate(2001, 2, 3), DosTime(4, 5, 6)) + kSecond;
  ASSERT_TRUE(SetFileDateTime(t.Engine("f"), when));
  struct stat st;
  ASSERT_EQ(::stat(t.Host("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 981140706);  // 2001-02-03 04:05:06 JST
  EXPECT_NEAR(FileDateTimeOf(t.Engine("f")), when - kSecond, 1e-9);
  EXPECT_FALSE(SetFileDateTime(t.Engine("missing"), when));
  EXPECT_FALSE(SetFileDateTime(t.Engine("f"), 100.0));  // 1900: no DOS form

}

// Times DOS cannot hold are the nearest ones it can, never the "no time" value, whose date
// word 0 readers show as "1980-00-00".
TEST(SvUtilsTime, FileTimesOutsideTheDosYearsAreClamped) {
  ScopedTimeZone tz("JST-9");
  TestFolder t;
  t.File("f");
  const double first = DosDateTimeToDateTime(DosDate(1980, 1, 1), 0);
  const double last = DosDateTimeToDateTime(DosDate(2107, 12, 31), DosTime(23, 59, 58));
  const struct {
    int64_t Unix;
    double Expected;
  } cases[] = {
      {0, first},                       // 1970-01-01 09:00 in Tokyo
      {-2208988800, first},             // 1900-01-01 UTC
      {315500000, first},               // 1979-12-31 in Tokyo
      {4354819200, last},               // 2108-01-01 UTC
      {7258118400, last},               // 2200-01-01 UTC
      {4354786798, last},               // 2107-12-31 23:59:58 in Tokyo, exactly the last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Unix);
    const struct timespec times[2] = {{c.Unix, 0}, {c.Unix, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.Host("f").c_str(), times, 0), 0);
    TSvFileInfo info;
    ASSERT_TRUE(ReadFileInfo(t.Engine("f"), info));
    EXPECT_NEAR(info.Time, c.Expected, 1e-9);
    EXPECT_EQ(info.Size, 0);
  }
}

TEST(SvUtilsTime, ModeMapping) {
  EXPECT_EQ(DosToUnixMode(0), 0644u);
  EXPECT_EQ(DosToUnixMode(faArchive), 0644u);
  EXPECT_EQ(DosToUnixMode(faReadOnly), 0444u);
  EXPECT_EQ(DosToUnixMode(faDirectory), 040755u);
  // Read-only takes away the write bits for everyone: 0755 becomes 0555.
  EXPECT_EQ(DosToUnixMode(faDirectory | faReadOnly), 040555u);
  // The way back gives no faArchive for a plain file, although ReadFileInfo reports that bit.
  EXPECT_EQ(UnixModeToDosAttributes(0100644), 0u);
  EXPECT_EQ(UnixModeToDosAttributes(0100444), uint32_t(faReadOnly));
  EXPECT_EQ(UnixModeToDosAttributes(040755), uint32_t(faDirectory));
  EXPECT_EQ(UnixModeToDosAttributes(040555), uint32_t(faDirectory | faReadOnly));
  EXPECT_EQ(UnixModeToDosAttributes(0120777), 0u);  // a link is no folder
}

}  // namespace
