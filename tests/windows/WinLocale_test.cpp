// The locale services of Windows: the code pages of the system (run once under a Japanese and
// once under an English Wine locale; CTest names the pair it expects in
// SORVANE_EXPECT_CODEPAGES), strict and best-fit conversion through the system's tables, and
// local time as the system computes it.
#include "platform/CodePages.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace {

// Sets an environment variable for one scope (nullptr removes it).
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : FName(name) {
    if (const wchar_t* old = ::_wgetenv(name)) FOld = old, FHad = true;
    ::_wputenv_s(name, value ? value : L"");
  }
  ~ScopedEnv() { ::_wputenv_s(FName.c_str(), FHad ? FOld.c_str() : L""); }

 private:
  std::wstring FName;
  std::wstring FOld;
  bool FHad = false;
};

std::string Encode(const std::u16string& text, unsigned cp, bool bestFit, bool* exact = nullptr) {
  std::string out;
  const bool ok = TryEncodeName(text, cp, bestFit, out);
  if (exact) *exact = ok;
  return out;
}

TEST(WinCodePages, ThePairIsTheSystemsUnlessOverridden) {
  EXPECT_EQ(AnsiCodePage(), ::GetACP());
  EXPECT_EQ(OemCodePage(), ::GetOEMCP());
  if (const char* expected = std::getenv("SORVANE_EXPECT_CODEPAGES")) {
    EXPECT_EQ(std::to_string(AnsiCodePage()) + "," + std::to_string(OemCodePage()), expected);
  }
  const struct {
    const wchar_t* value;
    unsigned ansi, oem;
  } cases[] = {
      {L"1252,850", 1252, 850}, {L"932,932", 932, 932},
      {L"932", ::GetACP(), ::GetOEMCP()}, {L"99999,1", ::GetACP(), ::GetOEMCP()},
      {L"1252,x", ::GetACP(), ::GetOEMCP()},
  };
  for (const auto& c : cases) {
    ScopedEnv env(L"SORVANE_CODEPAGES", c.value);
    EXPECT_EQ(AnsiCodePage(), c.ansi);
    EXPECT_EQ(OemCodePage(), c.oem);
  }
}

TEST(WinCodePages, StrictMeansExactlyThatCharacter) {
  const struct {
    unsigned cp;
    const char* text;   // UTF-8
    const char* bytes;  // strict conversion
    bool exact;
  } cases[] = {
      {932, "資料/報告.txt", "\x8E\x91\x97\xBF/\x95\xF1\x8D\x90.txt", true},
      {932, "\xEF\xBD\x9E", "\x81\x60", true},  // U+FF5E is what 0x8160 means on Windows
      {932, "\xE3\x80\x9C", "?", false},        // U+301C has no bytes of its own
      {932, "\xC3\xA4", "?", false},            // ä
      {1252, "\xC3\xA4\xC3\xB6\xE2\x82\xAC", "\xE4\xF6\x80", true},  // äö€
      {1252, "\xC5\x81", "?", false},           // Ł
      {1252, "資", "?", false},
  };
  for (const auto& c : cases) {
    bool exact = false;
    EXPECT_EQ(Encode(U16(c.text), c.cp, false, &exact), c.bytes) << c.cp << " " << c.text;
    EXPECT_EQ(exact, c.exact) << c.cp << " " << c.text;
    if (c.exact) {
      EXPECT_EQ(DecodeCodePage(c.bytes, c.cp), U16(c.text));
    }
  }
}

TEST(WinCodePages, BestFitIsTheSystemsButNeverMakesASeparatorInAName) {
  bool exact = true;
  // Ł has the look-alike L in code page 1252.
  EXPECT_EQ(Encode(U16("\xC5\x81" "odz"), 1252, true, &exact), "Lodz");
  EXPECT_TRUE(exact);
  // The full-width solidus would become "/": in a name it is refused.
  EXPECT_EQ(Encode(U16("a\xEF\xBC\x8F" "b"), 1252, true, &exact), "a?b");
  EXPECT_FALSE(exact);
  // A lone surrogate has no bytes anywhere.
  EXPECT_EQ(Encode(std::u16string{u'a', 0xD800}, 1252, true, &exact), "a?");
  EXPECT_FALSE(exact);
  // UTF-8 is strict UTF-8.
  EXPECT_EQ(Encode(U16("資料"), 65001, false, &exact), "資料");
  EXPECT_TRUE(exact);
}

TEST(WinCodePages, PasswordsTakeTheAnsiCodePage) {
  std::string out;
  if (::GetACP() == 932) {
    EXPECT_TRUE(TryToAnsi(U16("パスワード1"), out));
    EXPECT_EQ(out, "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68" "1");
    // ä has no form in 932; the system's best fit takes a.
    EXPECT_TRUE(TryToAnsi(U16("p\xC3\xA4ss"), out));
    EXPECT_EQ(out, "pass");
    EXPECT_FALSE(TryToAnsi(U16("\xED\x95\x9C"), out));  // Hangul: no look-alike either
    EXPECT_EQ(out, "?");
  } else if (::GetACP() == 1252) {
    EXPECT_TRUE(TryToAnsi(U16("p\xC3\xA4ssw\xC3\xB6rd"), out));
    EXPECT_EQ(out, "p\xE4ssw\xF6rd");
    EXPECT_FALSE(TryToAnsi(U16("パス"), out));
    EXPECT_EQ(out, "??");
    EXPECT_EQ(ToAnsi(U16("\xEF\xBC\x8F")), "/");  // look-alikes are fine in a password
  } else {
    GTEST_SKIP() << "code page " << ::GetACP();
  }
}

TEST(WinLocalTime, AgreesWithTheSystemAndRoundTrips) {
  SYSTEMTIME utcNow;
  ::GetSystemTime(&utcNow);
  FILETIME fileNow, localFile;
  ::SystemTimeToFileTime(&utcNow, &fileNow);
  ::FileTimeToLocalFileTime(&fileNow, &localFile);
  SYSTEMTIME localNow;
  ::FileTimeToSystemTime(&localFile, &localNow);
  const int64_t unixNow =
      ((static_cast<int64_t>(fileNow.dwHighDateTime) << 32 | fileNow.dwLowDateTime) -
       116444736000000000) / 10000000;
  TLocalTime local;
  ASSERT_TRUE(UnixToLocalTime(unixNow, local));
  EXPECT_EQ(local.Year, localNow.wYear);
  EXPECT_EQ(local.Month, localNow.wMonth);
  EXPECT_EQ(local.Day, localNow.wDay);
  EXPECT_EQ(local.Hour, localNow.wHour);
  EXPECT_EQ(local.Minute, localNow.wMinute);
  EXPECT_EQ(local.Second, localNow.wSecond);

  // The bias is UTC minus local time, now.
  const int64_t localAsUtc =
      ((static_cast<int64_t>(localFile.dwHighDateTime) << 32 | localFile.dwLowDateTime) -
       116444736000000000) / 10000000;
  EXPECT_EQ(unixNow - localAsUtc, CurrentUtcBiasSeconds());

  for (int64_t t = 946684800; t < 946684800 + 366 * 86400; t += 3 * 3600 + 17) {
    ASSERT_TRUE(UnixToLocalTime(t, local));
    int64_t back = 0;
    ASSERT_TRUE(LocalTimeToUnix(local, back));
    // A local time inside the repeated hour of a change back may name the other instant.
    EXPECT_TRUE(back == t || back == t - 3600 || back == t + 3600) << t;
  }
  const TLocalTime now = NowLocalTime();
  EXPECT_GE(now.Year, 2024);
  EXPECT_LT(now.Millisecond, 1000);
}

}  // namespace
