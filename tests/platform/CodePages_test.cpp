// The code-page pair of the locale and its override, strict and best-fit conversion with the
// replaced report, and decoding as Windows decodes, for every code page the engine may meet.
#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/Text.h"

namespace {

// Sets (or clears, for nullptr) environment variables for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      FSaved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ~ScopedEnv() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> FSaved;
};

struct LocaleCase {
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  unsigned ansi, oem;
};

TEST(CodePages, PairOfTheLocale) {
  const LocaleCase cases[] = {
      {"ja_JP.UTF-8", nullptr, nullptr, 932, 932},
      {nullptr, "zh_CN.UTF-8", nullptr, 936, 936},
      {nullptr, nullptr, "zh_TW.UTF-8", 950, 950},
      {nullptr, nullptr, "zh_HK.UTF-8", 950, 950},
      {nullptr, nullptr, "ko_KR.UTF-8", 949, 949},
      {nullptr, nullptr, "en_US.UTF-8", 1252, 437},
      {nullptr, nullptr, "de_DE.UTF-8", 1252, 850},
      {nullptr, nullptr, "fr_FR", 1252, 850},
      {nullptr, nullptr, "pl_PL.UTF-8", 1250, 852},
      {nullptr, nullptr, "cs_CZ.UTF-8", 1250, 852},
      {nullptr, nullptr, "ru_RU.UTF-8", 1251, 866},
      {nullptr, nullptr, "uk_UA.UTF-8", 1251, 866},
      {nullptr, nullptr, "bg_BG.UTF-8", 1251, 866},
      {nullptr, nullptr, "el_GR.UTF-8", 1253, 737},
      {nullptr, nullptr, "tr_TR.UTF-8", 1254, 857},
      {nullptr, nullptr, "he_IL.UTF-8", 1255, 862},
      {nullptr, nullptr, "ar_EG.UTF-8", 1256, 720},
      {nullptr, nullptr, "lt_LT.UTF-8", 1257, 775},
      {nullptr, nullptr, "sr_RS@latin", 1250, 852},
      {nullptr, nullptr, "C.UTF-8", 1252, 437},
      {nullptr, nullptr, "POSIX", 1252, 437},
      {nullptr, nullptr, nullptr, 1252, 437},
      {nullptr, nullptr, "xx_XX", 1252, 437},
      // LC_ALL wins over LC_CTYPE, which wins over LANG; empty values do not count.
      {"ja_JP.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", 932, 932},
      {"", "de_DE.UTF-8", "ru_RU.UTF-8", 1252, 850},
      {"", "", "ru_RU.UTF-8", 1251, 866},
  };
  for (const LocaleCase& c : cases) {
    ScopedEnv env{{"SORVANE_CODEPAGES", nullptr},
                  {"LC_ALL", c.lcAll},
                  {"LC_CTYPE", c.lcCtype},
                  {"LANG", c.lang}};
    const std::string what = std::string(c.lcAll ? c.lcAll : "-") + "/" +
                             (c.lcCtype ? c.lcCtype : "-") + "/" + (c.lang ? c.lang : "-");
    EXPECT_EQ(AnsiCodePage(), c.ansi) << what;
    EXPECT_EQ(OemCodePage(), c.oem) << what;
  }
}

TEST(CodePages, EnvironmentOverride) {
  const struct {
    const char* value;
    unsigned ansi, oem;
  } cases[] = {
      {"932,932", 932, 932},   {"1252,850", 1252, 850}, {"1256,720", 1256, 720},
      {"932", 1251, 866},      {"abc", 1251, 866},      {"932,", 1251, 866},
      {"932,932x", 1251, 866}, {"99999,1", 1251, 866},  {"12345,437", 1251, 866},
      {"", 1251, 866},
  };
  for (const auto& c : cases) {
    ScopedEnv env{{"SORVANE_CODEPAGES", c.value}, {"LC_ALL", "ru_RU.UTF-8"}};
    EXPECT_EQ(AnsiCodePage(), c.ansi) << c.value;
    EXPECT_EQ(OemCodePage(), c.oem) << c.value;
  }
}

// A scope reads the environment once for its thread; the next scope (and any thread without
// one) sees a change made meanwhile.
TEST(CodePages, ScopeFixesThePairForItsThread) {
  ScopedEnv env{{"SORVANE_CODEPAGES", "932,932"}};
  {
    const TCodePageScope outer;
    ::setenv("SORVANE_CODEPAGES", "1252,850", 1);
    EXPECT_EQ(AnsiCodePage(), 932u);
    {
      const TCodePageScope inner;  // nested: still the outer reading
      EXPECT_EQ(OemCodePage(), 932u);
    }
    EXPECT_EQ(OemCodePage(), 932u);
    unsigned elsewhere = 0;
    std::thread([&] { elsewhere = AnsiCodePage(); }).join();
    EXPECT_EQ(elsewhere, 1252u);
  }
  EXPECT_EQ(AnsiCodePage(), 1252u);
  EXPECT_EQ(OemCodePage(), 850u);
  const TCodePageScope next;
  EXPECT_EQ(OemCodePage(), 850u);
}

std::string Encode(const std::u16string& text, unsigned cp, bool bestFit, bool* exact = nullptr) {
  std::string out;
  const bool ok = TryEncodeName(text, cp, bestFit, out);
  if (exact) *exact = ok;
  return out;
}

// Every code page the engine may choose is reachable, and its table round-trips: each byte
// (or, for the double-byte pages, a sample of characters) decodes to a character that encodes
// strictly back to it.
TEST(CodePages, EverySingleByteCodePageRoundTrips) {
  for (unsigned cp : {437u, 720u,  737u,  775u,  850u,  852u,  855u,  857u,  862u,  866u,
                      874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    int mapped = 0;
    for (unsigned b = 0x80; b < 0x100; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const std::u16string ch = DecodeCodePage(byte, cp);
      ASSERT_EQ(ch.size(), 1u) << cp << " byte " << b;
      if (ch[0] == 0xFFFD) continue;
      ++mapped;
      bool exact = false;
      EXPECT_EQ(Encode(ch, cp, false, &exact), byte) << cp << " byte " << b;
      EXPECT_TRUE(exact) << cp << " byte " << b;
    }
    EXPECT_GE(mapped, 96) << "code page " << cp << " is not reachable";
  }
}

TEST(CodePages, DoubleByteCodePagesAreReachable) {
  const struct {
    unsigned cp;
    const char* text;   // UTF-8
    const char* bytes;  // in the code page
  } cases[] = {
      {932, "資料/報告.txt", "\x8E\x91\x97\xBF/\x95\xF1\x8D\x90.txt"},
      {936, "资料", "\xD7\xCA\xC1\xCF"},
      {949, "자료", "\xC0\xDA\xB7\xE1"},
      {950, "資料", "\xB8\xEA\xAE\xC6"},
  };
  for (const auto& c : cases) {
    bool exact = false;
    EXPECT_EQ(Encode(U16(c.text), c.cp, false, &exact), c.bytes) << c.cp;
    EXPECT_TRUE(exact) << c.cp;
    EXPECT_EQ(DecodeCodePage(c.bytes, c.cp), U16(c.text)) << c.cp;
  }
}

// glibc's CP932 encodes both characters of each pair to the same bytes; Windows decodes those
// bytes to the second one only, so the first is no strict conversion.
TEST(CodePages, Cp932SharedSequencesAreNotStrict) {
  const struct {
    char16_t other, windows;
    const char* bytes;
  } pairs[] = {
      {0x301C, 0xFF5E, "\x81\x60"}, {0x2016, 0x2225, "\x81\x61"}, {0x2212, 0xFF0D, "\x81\x7C"},
      {0x00A2, 0xFFE0, "\x81\x91"}, {0x00A3, 0xFFE1, "\x81\x92"}, {0x00AC, 0xFFE2, "\x81\xCA"},
      {0x2014, 0x2015, "\x81\x5C"},
  };
  for (const auto& p : pairs) {
    const std::u16string other(1, p.other), windows(1, p.windows);
    bool exact = true;
    EXPECT_EQ(Encode(u"a" + other, 932, false, &exact), "a?") << int(p.other);
    EXPECT_FALSE(exact) << int(p.other);
    EXPECT_EQ(Encode(windows, 932, false, &exact), p.bytes) << int(p.windows);
    EXPECT_TRUE(exact) << int(p.windows);
    // Best fit takes the look-alike and reports nothing replaced.
    EXPECT_EQ(Encode(other, 932, true, &exact), p.bytes) << int(p.other);
    EXPECT_TRUE(exact) << int(p.other);
    EXPECT_EQ(DecodeCodePage(p.bytes, 932), windows) << int(p.other);
  }
}

TEST(CodePages, Cp932BytesGlibcLacks) {
  EXPECT_EQ(DecodeCodePage("\x80\xA0\xFD\xFE\xFF", 932),
            (std::u16string{0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3}));
  bool exact = false;
  EXPECT_EQ(Encode(std::u16string{0xF8F0, u'x', 0x0080}, 932, false, &exact), "\xA0x\x80");
  EXPECT_TRUE(exact);
  // Half-width katakana are single bytes.
  EXPECT_EQ(DecodeCodePage("\xB6", 932), u"\uFF76");
}

TEST(CodePages, ReplacedIsReported) {
  bool exact = true;
  // A "?" in the text is converted, not replaced.
  EXPECT_EQ(Encode(u"a?b", 1252, false, &exact), "a?b");
  EXPECT_TRUE(exact);
  EXPECT_EQ(Encode(u"\u65E5?", 1252, false, &exact), "??");
  EXPECT_FALSE(exact);
  EXPECT_EQ(Encode(u"\u65E5", 1252, true, &exact), "?");
  EXPECT_FALSE(exact);
  EXPECT_EQ(Encode(u"caf\u00E9", 1252, false, &exact), "caf\xE9");
  EXPECT_TRUE(exact);
  EXPECT_EQ(Encode(u"", 932, false, &exact), "");
  EXPECT_TRUE(exact);
  // The yen sign is 0x5C in glibc's CP932, which Windows reads as a backslash.
  EXPECT_EQ(Encode(u"\u00A5", 932, false, &exact), "?");
  EXPECT_FALSE(exact);
  // Lone surrogates (escaped host bytes) and characters beyond the BMP.
  EXPECT_EQ(Encode(std::u16string{u'a', 0xDCFF, u'b'}, 932, true, &exact), "a?b");
  EXPECT_FALSE(exact);
  EXPECT_EQ(Encode(u"x\U0001F600", 1252, true, &exact), "x?");
  EXPECT_FALSE(exact);
  // Best fit: look-alikes count as converted.
  EXPECT_EQ(Encode(u"\u201Cx\u201D \uFB01", 437, true, &exact), "\"x\" fi");
  EXPECT_TRUE(exact);
  EXPECT_EQ(Encode(u"\u201Cx\u201D", 437, false, &exact), "?x?");
  EXPECT_FALSE(exact);
}

TEST(CodePages, BestFitNeverAddsPathCharactersToNames) {
  // U+2025 would become "..", U+FF0F "/", U+FF3C "\", U+00A5 (CP932) "\": a name must keep its
  // structure, so these count as replaced.
  for (auto [text, cp] : {std::pair<std::u16string, unsigned>{u"\u2025", 1252},
                          {u"\uFF0F", 1252},
                          {u"\uFF3C", 1252},
                          {u"\u2024", 437},
                          {u"\u00A5", 932}}) {
    std::string out;
    EXPECT_FALSE(TryEncodeName(u"a" + text + u"b", cp, true, out)) << cp;
    EXPECT_EQ(out, "a?b") << cp;
  }
}

TEST(CodePages, DecodingFollowsWindows) {
  // No composition of a letter with a following accent (glibc's stream decoder would).
  EXPECT_EQ(DecodeCodePage("A\xDE", 1258), u"A\u0303");
  EXPECT_EQ(DecodeCodePage("\x80", 936), u"\u20AC");
  EXPECT_EQ(DecodeCodePage("\x80", 1252), u"\u20AC");
  EXPECT_EQ(DecodeCodePage("\xE9", 1252), u"\u00E9");
  EXPECT_EQ(DecodeCodePage("\x82", 437), u"\u00E9");
  EXPECT_EQ(DecodeCodePage("\x9F", 720), u"\u0627");
  // Broken double-byte text: U+FFFD, and the byte after a bad lead byte is read afresh.
  EXPECT_EQ(DecodeCodePage("a\x81", 932), u"a\uFFFD");
  EXPECT_EQ(DecodeCodePage("\x81 b", 932), u"\uFFFD b");
  EXPECT_EQ(DecodeCodePage("", 932), u"");
  // A code page nobody supports still decodes ASCII.
  EXPECT_EQ(DecodeCodePage("ab\xE9", 12345), u"ab\uFFFD");
  std::string out;
  EXPECT_FALSE(TryEncodeName(u"ab\u00E9", 12345, true, out));
  EXPECT_EQ(out, "ab?");
}

TEST(CodePages, ToAnsiUsesTheOverride) {
  {
    ScopedEnv env{{"SORVANE_CODEPAGES", "1252,850"}};
    EXPECT_EQ(ToAnsi(u"p\u00E4ss\u20AC"), "p\xE4ss\x80");
    EXPECT_EQ(ToAnsi(u"\u65E5\u672C?"), "???");
    EXPECT_EQ(ToAnsi(u"\u201Cq\u201D"), "\x93q\x94");
    EXPECT_EQ(ToAnsi(u"\uFF0F"), "/");  // passwords have no path rules
  }
  {
    ScopedEnv env{{"SORVANE_CODEPAGES", "932,932"}};
    EXPECT_EQ(ToAnsi(u"\u30D1\u30B9abc"),
              "\x83p\x83X"
              "abc");
    EXPECT_EQ(ToAnsi(u"\u301C"), "\x81\x60");
    EXPECT_EQ(ToAnsi(u"\u00E9"), "?");
  }
}

}  // namespace
