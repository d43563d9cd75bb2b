// The pure path and matching routines: exact results of classification, editing, splitting,
// expansion and the wildcard matcher (checked against a literal recursive definition).
#include <gtest/gtest.h>

#include <random>

#include "archive/SvUtils.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace {

// Paths and masks go in as UTF-16 literals and exact results are compared, mostly from tables
// whose rows name themselves in failure messages through a UTF-8 conversion. The path tests cover
// classifying, splitting, stripping and expanding names with drive, share and rooted forms. The
// wildcard tests run the real matcher and a slow recursive one on the same input, first on chosen
// examples and then on random ones, so a disagreement points at either the matcher or the
// definition.
std::string Show(const std::u16string& s) { return U16ToUtf8(s); }

// Kind 0 has no separator, 1 has a folder part, and 2 has a colon or a doubled backslash anywhere,
// even in the middle as in the last rows. Doubled forward slashes do not count, so "//srv/x" is
// only 1.
TEST(SvUtilsPath, PathKind) {
  const std::pair<const char16_t*, int> cases[] = {
      {u"a.txt", 0},     {u"", 0},        {u"sub\\a.txt", 1},
      {u"sub/a.txt", 1}, {u"\\a.txt", 1}, {u"//srv/x", 1},
      {u"C:\\a.txt", 2}, {u"C:a.txt", 2}, {u"\\\\srv\\share\\a", 2},
      {u"a\\\\b", 2},    {u"a:b", 2},
  };
  for (auto [s, kind] : cases) EXPECT_EQ(PathKind(s), kind) << Show(s);
}

TEST(SvUtilsPath, AddBackslashAndSlashes) {
  // Nothing is added after a colon, or to an empty string, which would otherwise turn into a root
  // path. A trailing forward slash is not taken as a separator, so "a/" still gains a backslash.
  EXPECT_EQ(AddBackslash(u"C:"), u"C:");
  EXPECT_EQ(AddBackslash(u"C:\\data"), u"C:\\data\\");
  EXPECT_EQ(AddBackslash(u"C:\\data\\"), u"C:\\data\\");
  EXPECT_EQ(AddBackslash(u""), u"");
  EXPECT_EQ(AddBackslash(u"a/"), u"a/\\");
  EXPECT_EQ(ToBackslashes(u"a/b\\c/"), u"a\\b\\c\\");
  EXPECT_EQ(ToForwardSlashes(u"a/b\\c\\"), u"a/b/c/");
}

TEST(SvUtilsPath, NthBackslashPos) {
  // Counting starts at 1 but the result is an offset from 0: the backslashes sit at 0, 1, 5 and
  // 11, so the fourth gives 11.
  EXPECT_EQ(NthBackslashPos(u"\\\\srv\\share\\a\\", 4), 11);
  EXPECT_EQ(NthBackslashPos(u"\\\\srv\\share\\a\\", 1), 0);
  EXPECT_EQ(NthBackslashPos(u"C:\\a\\b", 2), 4);
  EXPECT_EQ(NthBackslashPos(u"C:\\a\\b", 3), 6);  // fewer: the length
  EXPECT_EQ(NthBackslashPos(u"", 1), 0);
  EXPECT_EQ(NthBackslashPos(u"abc", 0), 3);
}

struct SplitCase {
  const char16_t* path;
  const char16_t* drive;
  const char16_t* dir;
  const char16_t* name;
};

// The drive comes back without a trailing backslash and the folder with one. The folder loses its
// leading backslash only when a drive or share precedes it, so "\a\b\" keeps its own. In "C:x.txt"
// the drive is dropped altogether.
TEST(SvUtilsPath, SplitPath) {
  const SplitCase cases[] = {
      {u"C:\\data\\x.txt", u"C:", u"data\\", u"x.txt"},
      {u"C:\\x.txt", u"C:", u"", u"x.txt"},
      {u"C:x.txt", u"", u"", u"x.txt"},
      {u"\\\\srv\\share\\d\\x.txt", u"\\\\srv\\share", u"d\\", u"x.txt"},
      {u"\\\\srv\\share\\x.txt", u"\\\\srv\\share", u"", u"x.txt"},
      {u"//srv/share/d/x.txt", u"\\\\srv\\share", u"d\\", u"x.txt"},
      {u"\\\\srv\\x", u"\\\\srv\\", u"", u"x"},
      {u"sub\\x.txt", u"", u"sub\\", u"x.txt"},
      {u"sub/x.txt", u"", u"sub\\", u"x.txt"},
      {u"\\a\\b\\", u"", u"\\a\\b\\", u""},
      {u"x.txt", u"", u"", u"x.txt"},
      {u"", u"", u"", u""},
  };
  for (const SplitCase& c : cases) {
    // Filled beforehand to show that every output is overwritten, including those that must end up
    // empty.
    std::u16string drive = u"junk", dir = u"junk", name = u"junk";
    SplitPath(c.path, drive, dir, name);
    EXPECT_EQ(drive, c.drive) << Show(c.path);
    EXPECT_EQ(dir, c.dir) << Show(c.path);
    EXPECT_EQ(name, c.name) << Show(c.path);
  }
}

TEST(SvUtilsPath, SplitPathParts) {
  // Parts are appended to what the vector already holds, so a caller reusing one has to clear it
  // first.
  std::vector<std::u16string> parts{u"kept"};
  SplitPathParts(u"a\\b\\c\\", parts);
  EXPECT_EQ(parts, (std::vector<std::u16string>{u"kept", u"a", u"b", u"c"}));
  parts.clear();
  SplitPathParts(u"\\tmp\\x", parts);
  EXPECT_EQ(parts, (std::vector<std::u16string>{u"tmp", u"x"}));
  parts.clear();
  SplitPathParts(u"", parts);
  SplitPathParts(u"\\", parts);
  EXPECT_TRUE(parts.empty());
}

TEST(SvUtilsPath, StripDriveAndDots) {
  const std::pair<const char16_t*, const char16_t*> drive[] = {
      {u"C:\\data\\x.txt", u"data\\x.txt"},
      {u"\\\\srv\\share\\d\\x.txt", u"d\\x.txt"},
      {u"C:x.txt", u"x.txt"},
      {u"sub/x.txt", u"sub\\x.txt"},
      {u"\\rooted\\x", u"\\rooted\\x"},
      {u"", u""},
  };
  for (auto [in, out] : drive) EXPECT_EQ(StripDrive(in), out) << Show(in);
  // Only leading "..\" groups written with a backslash are removed; one further inside stays, as
  // does "../".
  const std::pair<const char16_t*, const char16_t*> dots[] = {
      {u"..\\..\\x", u"x"}, {u"a\\..\\x", u"a\\..\\x"}, {u"..\\", u""},
      {u"..x", u"..x"},     {u"...\\x", u"...\\x"},     {u"../x", u"../x"},
  };
  for (auto [in, out] : dots) EXPECT_EQ(StripDots(in), out) << Show(in);
}

TEST(SvUtilsPath, ExpandFileName) {
  // Going up stops at the root, and for a network path the share is the root: "\\srv\share\..\.."
  // stays "\\srv\share". "C:x" is taken from the root of the drive, not from a current folder on
  // it.
  const std::pair<const char16_t*, const char16_t*> absolute[] = {
      {u"\\a\\b\\..\\c", u"\\a\\c"},
      {u"\\a\\.\\b\\", u"\\a\\b\\"},
      {u"\\..\\..\\x", u"\\x"},
      {u"/a//b/", u"\\a\\b\\"},
      {u"\\", u"\\"},
      {u"\\a\\..", u"\\"},
      {u"C:\\x\\..\\y", u"C:\\y"},
      {u"C:x", u"C:\\x"},
      {u"\\\\srv\\share\\a\\..\\b", u"\\\\srv\\share\\b"},
      {u"\\\\srv\\share\\..\\..", u"\\\\srv\\share"},
      {u"//srv//share/", u"\\\\srv\\share"},
      {u"\\\\srv", u"\\\\srv"},
      {u"\\:a", u"\\:a"},
  };
  for (auto [in, out] : absolute) EXPECT_EQ(ExpandFileName(in, u"\\base"), out) << Show(in);

  EXPECT_EQ(ExpandFileName(u"sub\\a.txt", u"\\base\\dir"), u"\\base\\dir\\sub\\a.txt");
  EXPECT_EQ(ExpandFileName(u"sub\\a.txt", u"\\base\\dir\\"), u"\\base\\dir\\sub\\a.txt");
  EXPECT_EQ(ExpandFileName(u"..\\x", u"\\base\\dir"), u"\\base\\x");
  EXPECT_EQ(ExpandFileName(u"*.*", u"\\base"), u"\\base\\*.*");
  EXPECT_EQ(ExpandFileName(u"x", u"C:\\"), u"C:\\x");
  EXPECT_EQ(ExpandFileName(u"x", u"C:"), u"C:\\x");
  // An empty name stays empty instead of becoming the base folder.
  EXPECT_EQ(ExpandFileName(u"", u"\\base"), u"");
  // Without a base directory the process's current directory is the base.
  EXPECT_EQ(ExpandFileName(u"x"), GetCurrentDir() == u"\\" ? u"\\x" : GetCurrentDir() + u"\\x");
}

// The matcher exactly as the recursive definition states it (positions from 1).
bool ReferenceMatch(const std::u16string& s, int si, const std::u16string& p, int pi) {
  const int n = static_cast<int>(s.size()), m = static_cast<int>(p.size());
  // This comes before the star rule, so an empty source matches an empty pattern only, and not
  // even "*".
  if (n == 0) return m == 0;
  // Holds whatever the source position is, and makes "*.*" match names without a dot, such as
  // "FILE".
  if (pi == 1 && (p == u"*.*" || p == u"*")) return true;
  if (m == 0) return si == n + 1;
  for (;;) {
    if (si > n && pi > m) return true;
    if (pi > m) return false;
    const char16_t c = p[pi - 1];
    if (c == u'*') break;
    // The source position may already lie past the end; then neither "?" nor a literal can match.
    const bool ok = (c == u'?' && si <= n) || (si >= 1 && si <= n && s[si - 1] == c);
    ++si;
    ++pi;
    if (!ok) return false;
  }
  // A final star accepts whatever is left, including nothing or a start beyond the end.
  if (pi == m) return true;
  // Tries each length the star could swallow, up to the whole rest (k = n + 1). For "AAAB" and
  // "*A?B", k = 1 fails on the third A and k = 2 succeeds. Since pi + 1 is at least 2, the
  // whole-pattern rule cannot apply again.
  for (int k = si; k <= n + 1; ++k)
    if (ReferenceMatch(s, k, p, pi + 1)) return true;
  return false;
}

TEST(SvUtilsWildcard, ExamplesAndSpecialCases) {
  struct Case {
    const char16_t* source;
    const char16_t* pattern;
    bool match;
  };
  const Case cases[] = {
      {u"FILE", u"*.*", true},    {u"README.TXT", u"*.TXT", true},
      {u"A.TXT", u"?.TXT", true}, {u"AB.TXT", u"?.TXT", false},
      {u"ABC", u"A*C", true},     {u"AXBYC", u"A*B*C", true},
      {u"ABC", u"A*D", false},    {u"", u"", true},
      {u"", u"*", false},         {u"", u"*.*", false},
      {u"A", u"", false},         {u"ABC", u"*", true},
      {u"ABC", u"ABC", true},     {u"ABC", u"AB", false},
      {u"AB", u"ABC", false},     {u"AB", u"AB?", false},
      {u"AB", u"AB*", true},      {u"A.B.C", u"*.C", true},
      {u"ABC", u"**C", true},     {u"ABCBC", u"*BC", true},
      {u"FILE", u"*.", false},    {u"FILE.", u"*.", true},
      {u"AAAB", u"*A?B", true},   {u"X", u"?*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.source, 1, c.pattern, 1), c.match)
        << Show(c.source) << " ~ " << Show(c.pattern);
    EXPECT_EQ(ReferenceMatch(c.source, 1, c.pattern, 1), c.match)
        << "reference: " << Show(c.source) << " ~ " << Show(c.pattern);
  }
  // Start positions other than 1: the "*"/"*.*" rule holds only from pattern position 1, an
  // empty pattern needs the source to be used up exactly.
  EXPECT_TRUE(WildcardMatch(u"ABC", 3, u"C", 1));
  EXPECT_TRUE(WildcardMatch(u"ABC", 4, u"", 1));
  EXPECT_FALSE(WildcardMatch(u"ABC", 3, u"", 1));
  EXPECT_TRUE(WildcardMatch(u"ABC", 2, u"X*", 2));
  EXPECT_TRUE(WildcardMatch(u"ABC", 9, u"*", 1));
  EXPECT_FALSE(WildcardMatch(u"ABC", 9, u"*X", 1));
  EXPECT_TRUE(WildcardMatch(u"ABC", 9, u"X*", 2));
}

TEST(SvUtilsWildcard, AgreesWithTheRecursiveDefinition) {
  // A fixed seed gives the same sequence each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const char16_t sourceAlphabet[] = u"AB.";
  const char16_t patternAlphabet[] = u"AB.*?";
  for (int i = 0; i < 20000; ++i) {
    std::u16string s, p;
    for (int k = rng() % 7; k > 0; --k) s += sourceAlphabet[rng() % 3];
    for (int k = rng() % 6; k > 0; --k) p += patternAlphabet[rng() % 5];
    // Ranges up to two places past the one-past-the-end position, to cover starts that are out of
    // range.
    const int si = 1 + static_cast<int>(rng() % (s.size() + 3));
    const int pi = 1 + static_cast<int>(rng() % (p.size() + 2));
    ASSERT_EQ(WildcardMatch(s, si, p, pi), ReferenceMatch(s, si, p, pi))
        << Show(s) << "@" << si << " ~ " << Show(p) << "@" << pi;
  }
}

TEST(SvUtilsWildcard, ManyStarsStayFast) {
  // Exponential in the recursive form; must return at once here.
  const std::u16string source(4000, u'A');
  // Sixty stars each followed by an A, then a B the source lacks: plain backtracking would try a
  // huge number of ways to share out 4000 letters before giving up. With a B appended, the stars
  // need only absorb 3940 of them.
  std::u16string pattern;
  for (int i = 0; i < 60; ++i) pattern += u"*A";
  pattern += u"B";
  EXPECT_FALSE(WildcardMatch(source, 1, pattern, 1));
  EXPECT_TRUE(WildcardMatch(source + u"B", 1, pattern, 1));
}

TEST(SvUtilsWildcard, FileNameMatches) {
  // Letter case and slash direction are ignored. A mask with a folder part is compared with the
  // whole path, so it rejects a bare name.
  EXPECT_TRUE(FileNameMatches(u"readme.txt", u"*.TXT"));
  EXPECT_TRUE(FileNameMatches(u"dir\\readme.txt", u"*.txt"));  // the mask has no folder part
  EXPECT_TRUE(FileNameMatches(u"dir\\readme.txt", u"D*\\R*"));
  EXPECT_FALSE(FileNameMatches(u"other\\readme.txt", u"d*\\r*"));
  EXPECT_FALSE(FileNameMatches(u"readme.txt", u"dir\\readme.txt"));
  EXPECT_TRUE(FileNameMatches(u"dir/readme.txt", u"DIR\\*"));
  EXPECT_FALSE(FileNameMatches(u"\u00e9t\u00e9.txt", u"\u00c9T\u00c9.TXT"));  // ASCII only
  EXPECT_TRUE(FileNameMatches(u"\u00e9t\u00e9.txt", u"\u00e9T\u00e9.*"));
}

TEST(SvUtilsPath, DriveLetterOf) {
  EXPECT_EQ(DriveLetterOf(u"D:\\x"), u'D');
  // A rooted path without a drive falls back to A.
  EXPECT_EQ(DriveLetterOf(u"\\x"), u'A');
#if defined(_WIN32)
  // A relative path is expanded from the current folder, which has a drive on Windows.
  EXPECT_EQ(DriveLetterOf(u"x"), GetCurrentDir()[0]);
#else
  EXPECT_EQ(DriveLetterOf(u"x"), u'A');
#endif
  EXPECT_FALSE(IsRemovableDrive(u"\\"));
}

}  // namespace
