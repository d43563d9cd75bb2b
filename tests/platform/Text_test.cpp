// UTF-8 <-> UTF-16 at the host boundary: lossless escaping of bytes that are not UTF-8, strict
// conversion for file formats, and locale-independent upper-casing; host <-> engine paths.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/HostPath.h"
#if !defined(_WIN32)
#include "TestFolder.h"
#endif

namespace {

TEST(Text, ValidUtf8RoundTrips) {
  const std::string samples[] = {"",
                                 "abc",
                                 "caf\xC3\xA9",
                                 "\xE8\xB3\x87\xE6\x96\x99",
                                 "\xF0\x9F\x98\x80 emoji",
                                 std::string("nul\0inside", 10)};
  for (const std::string& s : samples) {
    const std::u16string u = Utf8ToU16(s);
    EXPECT_FALSE(HasEscapedBytes(u));
    EXPECT_EQ(U16ToUtf8(u), s);
    std::string strict;
    EXPECT_TRUE(TryU16ToUtf8Strict(u, strict));
    EXPECT_EQ(strict, s);
  }
  EXPECT_EQ(Utf8ToU16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Text, InvalidBytesAreEscapedLosslessly) {
  const std::string samples[] = {
      "\xFF",              // never valid
      "a\xC3",             // truncated sequence
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xE8\xB3",          // two of three bytes
      "\x80\x80\xC3\xA9",  // stray continuation bytes before a valid letter
  };
  for (const std::string& s : samples) {
    const std::u16string u = Utf8ToU16(s);
    EXPECT_TRUE(HasEscapedBytes(u)) << s;
    EXPECT_EQ(U16ToUtf8(u), s);
    std::string strict;
    EXPECT_FALSE(TryU16ToUtf8Strict(u, strict));
  }
  EXPECT_EQ(Utf8ToU16("a\xFF"
                      "b"),
            (std::u16string{u'a', 0xDCFF, u'b'}));
  EXPECT_EQ(Utf8ToU16("\x80\x80\xC3\xA9"), (std::u16string{0xDC80, 0xDC80, 0xE9}));
}

TEST(Text, RandomBytesAlwaysRoundTrip) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string s(rng() % 12, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
    ASSERT_EQ(U16ToUtf8(Utf8ToU16(s)), s);
  }
}

TEST(Text, LoneSurrogatesThatAreNoEscapes) {
  // A lone high surrogate, or a low one outside the escape range, is U+FFFD on output.
  EXPECT_EQ(U16ToUtf8(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");
  EXPECT_EQ(U16ToUtf8(std::u16string{0xDC10}), "\xEF\xBF\xBD");
  EXPECT_FALSE(HasEscapedBytes(std::u16string{0xD800, u'x'}));
}

TEST(Text, ShownHostPathReplacesOnlyEscapedBytes) {
  const struct {
    std::string host;
    std::u16string shown;
  } cases[] = {
      {"plain/name.txt", u"plain/name.txt"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\x80\x80\xC3\xA9", u"\uFFFD\uFFFD\u00E9"},
      // U+10080: its low surrogate (DC80) lies in the escape range but belongs to a pair.
      {"\xF0\x90\x82\x80\xFE", u"\U00010080\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownHostPath(c.host), c.shown) << c.host;
}

TEST(Text, UpperCaseFull) {
  EXPECT_EQ(UpperCaseFull(u"abc-xyz 09"), u"ABC-XYZ 09");
  EXPECT_EQ(UpperCaseFull(u"\u00E9t\u00E9 \u03B1\u03B2 \u0434"),
            u"\u00C9T\u00C9 \u0391\u0392 \u0414");
  EXPECT_EQ(UpperCaseFull(u"\u00DF"), u"\u00DF");  // no single-character upper case
  EXPECT_EQ(UpperCaseFull(u"\u8CC7\u6599"), u"\u8CC7\u6599");
  const std::u16string escaped{0xDCFF, u'a'};
  EXPECT_EQ(UpperCaseFull(escaped), (std::u16string{0xDCFF, u'A'}));
}

#if !defined(_WIN32)  // POSIX host paths; the Windows forms are tested in tests/windows
TEST(HostPath, EngineToHost) {
  const std::pair<const char16_t*, const char*> ok[] = {
      {u"\\tmp\\a.txt", "/tmp/a.txt"},
      {u"sub\\a", "sub/a"},
      {u"a/b", "a/b"},
      {u"", ""},
      {u"\\", "/"},
      {u"\u8CC7\\x", "\xE8\xB3\x87/x"},
  };
  for (auto [engine, host] : ok) EXPECT_EQ(HostPathOf(engine), std::optional<std::string>(host));
  EXPECT_EQ(HostPathOf(std::u16string{u'a', 0xDCFF}), std::optional<std::string>("a\xFF"));
  for (const char16_t* none : {u"C:\\x", u"C:", u"\\\\srv\\share\\x", u"//srv/share", u"a\\b:c"})
    EXPECT_EQ(HostPathOf(none), std::nullopt) << U16ToUtf8(none);
}

TEST(HostPath, HostToEngine) {
  EXPECT_EQ(EnginePathOf("/tmp/a.txt"), std::optional<std::u16string>(u"\\tmp\\a.txt"));
  EXPECT_EQ(EnginePathOf("rel/x"), std::optional<std::u16string>(u"rel\\x"));
  EXPECT_EQ(EnginePathOf("//tmp//a/"), std::optional<std::u16string>(u"\\tmp\\a\\"));
  EXPECT_EQ(EnginePathOf("a//b"), std::optional<std::u16string>(u"a\\b"));
  EXPECT_EQ(EnginePathOf("/tmp/a\\b"), std::nullopt);
  EXPECT_EQ(EnginePathOf("/tmp/a:b"), std::nullopt);
  // Round trip, bytes that are not UTF-8 included.
  for (const char* host : {"/x/y", "/bad\xFF/z", "a b/\xE8\xB3\x87"})
    EXPECT_EQ(HostPathOf(*EnginePathOf(host)), std::optional<std::string>(host));
}

// ".." goes where the system goes: up from a folder, up from the folder a link leads to (not
// the one it lies in); after a path that names no folder it stays, with what follows.
TEST(HostPath, AbsolutePathResolvesDotDotAsTheSystemDoes) {
  TestFolder t;
  t.Dir("a");
  t.Dir("a/b");
  t.Dir("far");
  t.Dir("far/deep");
  t.Link("../far/deep", "a/lnk");
  t.File("f");
  char* real = ::realpath(t.Host().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string resolvedRoot = real;
  std::free(real);
  const std::pair<std::string, std::string> cases[] = {
      {t.Host("a/b/.."), t.Host("a")},
      {t.Host("a/./b/../.."), t.Host()},
      {t.Host("a/b/../b/./"), t.Host("a/b")},
      {t.Host("a/lnk/.."), resolvedRoot + "/far"},
      {t.Host("a/lnk/../deep/x.txt"), resolvedRoot + "/far/deep/x.txt"},
      {t.Host("missing/../f"), t.Host("missing/../f")},
      {t.Host("f/../a"), t.Host("f/../a")},
      {"/..", "/"},
      {"/../" + t.Host("a").substr(1), t.Host("a")},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(AbsoluteHostPath(given), std::optional<std::string>(expected)) << given;
}
#endif

}  // namespace
