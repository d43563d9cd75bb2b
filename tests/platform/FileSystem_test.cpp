// Host file services against real files: existence, attribute mapping, the folder search with
// its filter, unaddressable names, and the deep subfolder listing with link loops.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "TestFolder.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

// Keys the results by name, because a search returns entries in no promised order. Two records
// with one name would collapse into a single entry holding the later attributes, so a size check
// on the map counts distinct names.
std::map<std::u16string, uint32_t> ByName(const std::vector<TSearchRec>& recs) {
  std::map<std::u16string, uint32_t> m;
  for (const TSearchRec& r : recs) m[r.Name] = r.Attr;
  return m;
}

TEST(FileSystem, ExistenceFollowsLinks) {
  TestFolder t;
  t.File("f.txt", "x");
  t.Dir("d");
  t.Link("f.txt", "lf");
  t.Link("d", "ld");
  // The link itself exists but its target does not. Both checks below must answer false, which
  // shows that they judge the target and not the link.
  t.Link("missing", "dangling");

  EXPECT_TRUE(FileExists(t.Engine("f.txt")));
  EXPECT_FALSE(FileExists(t.Engine("d")));
  EXPECT_TRUE(DirectoryExists(t.Engine("d")));
  EXPECT_FALSE(DirectoryExists(t.Engine("f.txt")));
  EXPECT_TRUE(FileExists(t.Engine("lf")));
  EXPECT_TRUE(DirectoryExists(t.Engine("ld")));
  EXPECT_FALSE(FileExists(t.Engine("dangling")));
  EXPECT_FALSE(DirectoryExists(t.Engine("dangling")));
  EXPECT_FALSE(FileExists(t.Engine("nothing")));
  // Forward slashes are accepted; drive and UNC paths name nothing here.
  std::u16string forward = t.Engine("f.txt");
  std::replace(forward.begin(), forward.end(), u'\\', u'/');
  EXPECT_TRUE(FileExists(forward));
  EXPECT_FALSE(FileExists(u"C:\\f.txt"));
  EXPECT_FALSE(DirectoryExists(u"\\\\srv\\share"));
  EXPECT_FALSE(FileExists(u""));
  EXPECT_FALSE(DirectoryExists(u""));
}

TEST(FileSystem, DeleteAndCreate) {
  TestFolder t;
  t.File("f.txt");
  t.Dir("d");
  EXPECT_TRUE(DeleteFile(t.Engine("f.txt")));
  EXPECT_FALSE(t.Exists("f.txt"));
  // Deleting a name that is already gone is reported by the return value, not by an exception,
  // unlike CreateDir below.
  EXPECT_FALSE(DeleteFile(t.Engine("f.txt")));
  EXPECT_FALSE(DeleteFile(t.Engine("d")));  // a folder is no file
  EXPECT_TRUE(t.Exists("d"));

  CreateDir(t.Engine("new"));
  EXPECT_TRUE(DirectoryExists(t.Engine("new")));
  // Caught by hand instead of with EXPECT_THROW, because the error code matters too: it has to be
  // the host's own errno value.
  try {
    CreateDir(t.Engine("new"));
    FAIL() << "creating an existing folder must fail";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), EEXIST);
  }
  // Only the last folder of a path is created. Missing parents are an error and are not filled in.
  EXPECT_THROW(CreateDir(t.Engine("no\\such\\parent")), EInOutError);
  EXPECT_THROW(CreateDir(u"C:\\x"), EInOutError);
}

// One entry of the test folder and the exact attribute word it must map to. The comparison is for
// equality, so an extra bit fails just as a missing one does.
struct AttrCase {
  const char* name;
  uint32_t expected;
};

TEST(FileSystem, AttributeMapping) {
  TestFolder t;
  t.File("plain.txt", "12345");
  // Mode 0444 has no write bit for anyone, which is what must come back as faReadOnly on top of
  // faArchive.
  t.File("ro.txt", "", 0444);
  t.File(".hidden");
  t.Dir("dir");
  t.Dir(".hdir");
  t.Fifo("pipe");
  // The link is expected to show plain.txt's attributes, with no bit that marks it as a link.
  t.Link("plain.txt", "link");
  const AttrCase cases[] = {
      {"plain.txt", faArchive},
      {"ro.txt", faArchive | faReadOnly},
      {".hidden", faArchive | faHidden},
      {"dir", faDirectory},
      {".hdir", faDirectory | faHidden},
      {"pipe", faSysFile},
      {"link", faArchive},
  };
  for (const AttrCase& c : cases) {
    TFileAttributeData d;
    // ASSERT rather than EXPECT: after a failed call there would be no meaningful attributes in d
    // to compare.
    ASSERT_TRUE(GetFileAttributeData(t.Engine(c.name), d)) << c.name;
    EXPECT_EQ(d.Attributes, c.expected) << c.name;
  }
  TFileAttributeData d;
  ASSERT_TRUE(GetFileAttributeData(t.Engine("plain.txt"), d));
  EXPECT_EQ(d.Size, 5);
  // A lower bound only, as the file was made a moment ago. 1600000000 seconds after 1970 falls in
  // September 2020, so a value in another unit or counted from a much later epoch, or one left at
  // zero, would be noticed.
  EXPECT_GT(d.ModifiedUnix, 1600000000);
  // A trailing separator names the folder itself, and its name decides "hidden".
  ASSERT_TRUE(GetFileAttributeData(t.Engine(".hdir") + u"\\", d));
  EXPECT_EQ(d.Attributes, faDirectory | faHidden);
  t.Link("gone", "dangling");
  EXPECT_FALSE(GetFileAttributeData(t.Engine("dangling"), d));
}

TEST(FileSystem, SetTimeAndReadOnly) {
  TestFolder t;
  t.File("f.txt");
  ASSERT_TRUE(SetFileModified(t.Engine("f.txt"), 1700000000));
  struct stat st;
  ASSERT_EQ(::stat(t.Host("f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);

  ASSERT_TRUE(SetFileAttributes(t.Engine("f.txt"), faReadOnly | faArchive));
  ASSERT_EQ(::stat(t.Host("f.txt").c_str(), &st), 0);
  // Read-only must clear the write bits of owner, group and others together, hence the mask 0222.
  // After the way back only the owner's bit, 0200, is checked, so what group and others regain is
  // left open.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_TRUE(SetFileAttributes(t.Engine("f.txt"), faArchive));
  ASSERT_EQ(::stat(t.Host("f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0200, 0200u);
  EXPECT_FALSE(SetFileAttributes(t.Engine("missing"), 0));
  EXPECT_FALSE(SetFileModified(t.Engine("missing"), 0));
}

// The filter: entries with hidden, system or directory bits pass only when the filter has
// that bit; plain, read-only and archive files always pass.
struct FilterCase {
  uint32_t filter;
  // Must be listed in sorted order, because the test sorts what it found before comparing. The
  // order is by code unit: the dot comes before the letters, and ".hdir" before ".hidden" since
  // 'd' is less than 'i'.
  std::vector<std::u16string> expected;
};

// The body runs once for each FilterCase given to the suite below, each time in a folder of its
// own.
class FindEntriesFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FindEntriesFilter, PassesExactlyTheAllowedEntries) {
  TestFolder t;
  t.File("plain.txt");
  t.File("ro.txt", "", 0444);
  t.File(".hidden");
  t.Dir("dir");
  t.Dir(".hdir");
  t.Fifo("pipe");
  // Stands in no expected list, not even the one for 0xFF: a link without a target has to be
  // dropped under every filter.
  t.Link("nowhere", "dangling");
  t.Link("plain.txt", "filelink");
  t.Link("dir", "dirlink");
  // The quick form must let the same names through. It can do so without knowing the read-only
  // bit, because that bit never decides whether an entry passes.
  for (TSearchDetail detail : {TSearchDetail::Full, TSearchDetail::Quick}) {
    std::vector<std::u16string> names;
    for (const TSearchRec& r : FindEntries(t.Engine("*"), GetParam().filter, nullptr, detail)) {
      if (r.Name == u"filelink" || r.Name == u"dirlink") continue;  // checked below
      names.push_back(r.Name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, GetParam().expected) << (detail == TSearchDetail::Quick ? "quick" : "full");
  }
}

TEST(FileSystem, QuickSearchLeavesOutOnlyTheReadOnlyBit) {
  TestFolder t;
  t.File("ro.txt", "", 0444);
  t.File(".h");
  t.Dir("dir");
  t.Fifo("pipe");
  t.Link("ro.txt", "filelink");
  t.Link("dir", "dirlink");
  t.Link("pipe", "pipelink");
  const auto full = ByName(FindEntries(t.Engine("*"), 0xFF, nullptr, TSearchDetail::Full));
  const auto quick = ByName(FindEntries(t.Engine("*"), 0xFF, nullptr, TSearchDetail::Quick));
  // The seven are ro.txt, .h, dir, pipe and the three links. With equal sizes asserted next,
  // finding every full name in the quick map proves that both hold the same names.
  EXPECT_EQ(full.size(), 7u);
  ASSERT_EQ(quick.size(), full.size());
  // For example, ro.txt has faArchive and faReadOnly in the full form and must have faArchive
  // alone in the quick one, while dir has to be equal in both. A name missing from quick makes
  // at() throw, which also fails the test.
  for (const auto& [name, attr] : full)
    EXPECT_EQ(quick.at(name), attr & ~faReadOnly) << U16ToUtf8(name);
  EXPECT_EQ(full.at(u"filelink"), faArchive | faReadOnly);  // links are followed
  EXPECT_EQ(full.at(u"dirlink"), faDirectory);
  EXPECT_EQ(full.at(u"pipelink"), faSysFile);
  // Folders carry their identity in both forms: a link and its target are the same folder.
  for (TSearchDetail detail : {TSearchDetail::Full, TSearchDetail::Quick}) {
    // Device and inode are kept as a pair because an inode number is unique only within one file
    // system.
    std::map<std::u16string, std::pair<uint64_t, uint64_t>> ids;
    for (const TSearchRec& r : FindEntries(t.Engine("*"), faDirectory, nullptr, detail))
      ids[r.Name] = {r.Device, r.Inode};
    // Without this check, identities left at zero for both dir and dirlink would pass the equality
    // below.
    EXPECT_NE(ids.at(u"dir").second, 0u);
    EXPECT_EQ(ids.at(u"dir"), ids.at(u"dirlink"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FindEntriesFilter,
    ::testing::Values(
        FilterCase{0, {u"plain.txt", u"ro.txt"}},
        FilterCase{faReadOnly | faArchive, {u"plain.txt", u"ro.txt"}},
        FilterCase{faHidden, {u".hidden", u"plain.txt", u"ro.txt"}},
        FilterCase{faSysFile, {u"pipe", u"plain.txt", u"ro.txt"}},
        FilterCase{faDirectory, {u"dir", u"plain.txt", u"ro.txt"}},
        // A hidden folder needs both bits.
        FilterCase{faDirectory | faHidden, {u".hdir", u".hidden", u"dir", u"plain.txt", u"ro.txt"}},
        FilterCase{0xFF, {u".hdir", u".hidden", u"dir", u"pipe", u"plain.txt", u"ro.txt"}}));

TEST(FileSystem, FindEntriesByExactName) {
  TestFolder t;
  t.File("a.txt");
  t.File(".h");
  t.Dir("sub");
  auto one = FindEntries(t.Engine("a.txt"), 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Name, u"a.txt");
  EXPECT_EQ(one[0].ShortName, u"a.txt");  // 8.3 names are the names themselves here
  // The filter applies to an exact name just as it does to a mask: the entry exists, yet it needs
  // its bit to be found.
  EXPECT_TRUE(FindEntries(t.Engine(".h"), 0).empty());
  EXPECT_EQ(FindEntries(t.Engine(".h"), faHidden).size(), 1u);
  EXPECT_TRUE(FindEntries(t.Engine("sub"), 0).empty());
  EXPECT_EQ(FindEntries(t.Engine("sub"), faDirectory).size(), 1u);
  EXPECT_TRUE(FindEntries(t.Engine("A.TXT"), 0).empty());  // the host's names are exact
  EXPECT_TRUE(FindEntries(t.Engine("missing"), 0xFF).empty());
  // Nothing follows the separator, so there is no name to look for, although the folder exists and
  // the filter is wide open.
  EXPECT_TRUE(FindEntries(t.Engine("sub\\"), 0xFF).empty());
  EXPECT_TRUE(FindEntries(t.Engine("nofolder\\*"), 0xFF).empty());
  EXPECT_TRUE(FindEntries(u"", 0xFF).empty());
  EXPECT_TRUE(FindEntries(u"C:\\*.*", 0xFF).empty());
  // "." and ".." never come back.
  EXPECT_TRUE(FindEntries(t.Engine("sub\\."), 0xFF).empty());
  EXPECT_TRUE(FindEntries(t.Engine("sub\\.."), 0xFF).empty());
  // The folder is empty, so whatever the loop receives is an error and is reported by name.
  for (const TSearchRec& r : FindEntries(t.Engine("sub\\*"), 0xFF))
    ADD_FAILURE() << U16ToUtf8(r.Name);
}

TEST(FileSystem, FindEntriesNeverOpensAFifo) {
  // A search that opened the fifo would block here forever (no writer).
  TestFolder t;
  t.Fifo("pipe");
  EXPECT_EQ(ByName(FindEntries(t.Engine("*"), faSysFile)).count(u"pipe"), 1u);
  EXPECT_EQ(FindEntries(t.Engine("pipe"), faSysFile).size(), 1u);
}

TEST(FileSystem, UnreadableFolderYieldsNothing) {
  TestFolder t;
  t.Dir("locked");
  // Gives the search something to miss, as an empty folder would yield nothing anyway. It has to
  // be created before the folder's mode is set to 0.
  t.File("locked/f.txt");
  ::chmod(t.Host("locked").c_str(), 0);
  const std::u16string mask = t.Engine("locked\\*");
  // Root is not held back by mode bits, so the check means something only when run without
  // privileges.
  EXPECT_TRUE(RunUnprivileged(t, [&] { return FindEntries(mask, 0xFF).empty(); }));
  // Listing it deeply is an error the caller sees.
  const std::u16string dir = t.Engine("locked");
  EXPECT_TRUE(RunUnprivileged(t, [&] {
    try {
      ListSubdirectoriesDeep(dir);
      return false;
    } catch (const EInOutError& e) {
      return e.ErrorCode() == EACCES;
    }
  }));
}

TEST(FileSystem, UnaddressableNamesAreReportedNotMangled) {
  TestFolder t;
  t.File("good.txt");
  // The byte 0xFF never occurs in valid UTF-8, so this name has no faithful UTF-16 form. The next
  // one fails differently: its backslash would read as a separator.
  t.File("bad\xff.txt");
  t.File("back\\slash");
  t.File("co:lon");
  t.Dir("baddir\xfe");
  t.File(".hidden\xff");
  std::vector<std::string> bad;
  // The filter has faDirectory but not faHidden, so the undecodable folder is reported while the
  // undecodable hidden file is not.
  auto found = ByName(FindEntries(t.Engine("*"), faDirectory, &bad));
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(found.count(u"good.txt"), 1u);
  std::sort(bad.begin(), bad.end());
  // Exactly as on disk; a folder ends in "/"; the hidden one does not pass the filter.
  std::vector<std::string> expected = {t.Host("back\\slash"), t.Host("bad\xff.txt"),
                                       t.Host("baddir\xfe") + "/", t.Host("co:lon")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bad, expected);
}

TEST(FileSystem, ListSubdirectoriesDepthFirstWithLinkLoops) {
  TestFolder t;
  t.Dir("top");
  t.Dir("top/a");
  t.Dir("top/a/a1");
  t.Dir("top/a/a1/deep");
  t.Dir("top/b");
  t.Dir("top/.hidden");
  t.File("top/file");
  t.Dir("ext");
  t.Dir("ext/inner");
  // A relative link is resolved from the folder that holds it, so ".." in top/a is top. In the
  // same way "../ext" from top and "../../ext" from top/b both reach ext.
  t.Link("..", "top/a/up");       // a loop back to the top
  t.Link("../ext", "top/toext");  // one folder reached through two links
  t.Link("../../ext", "top/b/toext");
  t.Link("missing", "top/b/broken");
  t.Dir("top/bad\xff");
  std::vector<std::string> bad;
  std::vector<std::u16string> got = ListSubdirectoriesDeep(t.Engine("top"), &bad);

  // Siblings come in the file system's order: check the depth-first shape instead.
  auto pos = [&](const std::string& rel) {
    return std::find(got.begin(), got.end(), t.Engine(rel)) - got.begin();
  };
  const long n = static_cast<long>(got.size());
  for (const char* rel : {"top\\a", "top\\a\\a1", "top\\a\\a1\\deep", "top\\b", "top\\.hidden"})
    EXPECT_LT(pos(rel), n) << rel;
  // The folder a also holds the link "up", which may be read before a1. Being directly behind a
  // therefore also requires that the loop adds no entry.
  EXPECT_EQ(pos("top\\a\\a1"), pos("top\\a") + 1);
  EXPECT_EQ(pos("top\\a\\a1\\deep"), pos("top\\a") + 2);
  // ext is listed (and entered) through exactly one of its links, right before its subfolder.
  const std::string viaTop = "top\\toext", viaB = "top\\b\\toext";
  // Comparing two truth values for inequality means exactly one is true. Which link wins depends
  // on the order in which the folders are read.
  ASSERT_NE(pos(viaTop) < n, pos(viaB) < n);
  const std::string via = pos(viaTop) < n ? viaTop : viaB;
  EXPECT_EQ(pos(via + "\\inner"), pos(via) + 1);
  // These are a, a1, deep, b, .hidden, one toext and its inner. The loop, the broken link, the
  // second toext and the undecodable folder add nothing.
  EXPECT_EQ(n, 7);
  EXPECT_EQ(bad, std::vector<std::string>{t.Host("top/bad\xff") + "/"});

  // A trailing separator on the input gives the same names.
  EXPECT_EQ(ListSubdirectoriesDeep(t.Engine("top") + u"\\"), got);
  // A missing start folder throws here, whereas FindEntries answers a missing folder with an empty
  // result.
  EXPECT_THROW(ListSubdirectoriesDeep(t.Engine("nothing")), EInOutError);
}

TEST(FileSystem, CurrentAndExecutableDirectory) {
  const std::u16string cwd = GetCurrentDir();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd[0], u'\\');
  EXPECT_TRUE(DirectoryExists(cwd));
  const std::u16string exe = ExecutableDirectory();
  ASSERT_FALSE(exe.empty());
  // The executable's folder comes with its trailing separator, so a file name can be appended
  // directly.
  EXPECT_EQ(exe.back(), u'\\');
  EXPECT_TRUE(DirectoryExists(exe));
}

TEST(FileSystem, FreeSpace) {
  TestFolder t;
  EXPECT_GT(DiskFreeSpace(t.Engine()), 0);
  // The file does not exist yet, so the space has to be found without it, as is needed before
  // writing an archive.
  EXPECT_GT(DiskFreeSpace(t.Engine("not-yet-written.zip")), 0);
  // A path that names nothing on this host gives -1, which stays distinct from 0 for a full disk.
  EXPECT_EQ(DiskFreeSpace(u"C:\\"), -1);
}

}  // namespace
