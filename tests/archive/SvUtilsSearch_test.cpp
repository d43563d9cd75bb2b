// The file search by mask, short paths, folder creation, file information and temporary
// names, against real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "../platform/TestFolder.h"
#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

// Checks the file search and its neighbouring path, attribute and temporary-name helpers on real
// files. SetUp builds the tree anew for each test, and t names a path in two forms: t.Engine for
// the functions under test, t.Host for direct system calls such as chmod and stat. Most search
// tests go through Find, which sorts the results so that folder reading order does not matter.
// Tests about order, or about a list that already has entries, call the search functions directly.
std::vector<std::u16string> Sorted(std::vector<std::u16string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Searches with the test tree as the base folder. The sort is by UTF-16 code unit, so expected
// lists must put ".hidden.txt" before "a.txt".
std::vector<std::u16string> Find(const TestFolder& t, const std::u16string& mask, uint32_t attr,
                                 bool recurse) {
  std::vector<std::u16string> list;
  FindFilesByMask(mask, attr, list, recurse, t.Engine());
  return Sorted(list);
}

// A small tree: plain, read-only, hidden files, a fifo, folders (one hidden) with content.
class SvUtilsSearch : public ::testing::Test {
 protected:
  // Each odd entry stands for a rule: b.TXT for matching without regard to case, .hidden.txt and
  // .hsub for faHidden, pipe.txt for faSysFile. A new .txt file here changes the expected lists of
  // several tests.
  void SetUp() override {
    t.File("a.txt");
    t.File("b.TXT");
    // Read-only files are listed even with attributes 0, so this name belongs in the plain lists.
    t.File("ro.txt", "", 0444);
    t.File(".hidden.txt");
    t.File("noext");
    t.Fifo("pipe.txt");
    t.Dir("sub");
    t.File("sub/c.txt");
    t.Dir("sub/deeper");
    t.File("sub/deeper/d.txt");
    t.Dir(".hsub");
    t.File(".hsub/e.txt");
    t.Dir("empty");
  }
  TestFolder t;
};

TEST_F(SvUtilsSearch, RelativeMaskGivesRelativeNames) {
  EXPECT_EQ(Find(t, u"*.txt", 0, false),
            (std::vector<std::u16string>{u"a.txt", u"b.TXT", u"ro.txt"}));
  // The folder part of the mask is copied into the result as written, with its own separator. The
  // folder deeper is left out because attributes 0 admit no folders.
  EXPECT_EQ(Find(t, u"sub\\*.*", 0, false), (std::vector<std::u16string>{u"sub\\c.txt"}));
  EXPECT_EQ(Find(t, u"sub/*.*", 0, false), (std::vector<std::u16string>{u"sub/c.txt"}));
  // "*.*" also matches names without a dot; folders only with the directory bit, with "\".
  EXPECT_EQ(
      Find(t, u"*.*", faDirectory, false),
      (std::vector<std::u16string>{u"a.txt", u"b.TXT", u"empty\\", u"noext", u"ro.txt", u"sub\\"}));
  // 0xFF admits hidden and system entries too, so it is the one-character "?" that keeps out
  // ro.txt, pipe.txt and .hidden.txt.
  EXPECT_EQ(Find(t, u"?.txt", 0xFF, false), (std::vector<std::u16string>{u"a.txt", u"b.TXT"}));
  EXPECT_EQ(Find(t, u"sub\\..\\a.txt", 0, false), (std::vector<std::u16string>{u"sub\\..\\a.txt"}));
}

TEST_F(SvUtilsSearch, AttributeFilter) {
  // A hidden file is not listed with attributes 0 even when the mask names it exactly.
  EXPECT_TRUE(Find(t, u".hidden.txt", 0, false).empty());
  EXPECT_EQ(Find(t, u".hidden.txt", faHidden, false),
            (std::vector<std::u16string>{u".hidden.txt"}));
  // Attributes widen the search and do not narrow it: faSysFile adds the fifo while the plain
  // files stay.
  EXPECT_EQ(Find(t, u"*.txt", faSysFile, false),
            (std::vector<std::u16string>{u"a.txt", u"b.TXT", u"pipe.txt", u"ro.txt"}));
  // Folders are admitted here, so an empty result shows that "." and ".." are not reported.
  EXPECT_TRUE(Find(t, u"empty\\*.*", faDirectory, false).empty());
  // A folder that holds only subfolders gives nothing with attributes 0.
  t.Dir("onlydirs");
  t.Dir("onlydirs/x");
  EXPECT_TRUE(Find(t, u"onlydirs\\*.*", 0, false).empty());
}

TEST_F(SvUtilsSearch, RecursionEntersOnlyAllowedFolders) {
  // Without faHidden the search does not enter .hsub, so e.txt is absent although its own name is
  // not hidden.
  EXPECT_EQ(Find(t, u"*.txt", 0, true),
            (std::vector<std::u16string>{u"a.txt", u"b.TXT", u"ro.txt", u"sub\\c.txt",
                                         u"sub\\deeper\\d.txt"}));
  EXPECT_EQ(Find(t, u"*.txt", faHidden, true),
            (std::vector<std::u16string>{u".hidden.txt", u".hsub\\e.txt", u"a.txt", u"b.TXT",
                                         u"ro.txt", u"sub\\c.txt", u"sub\\deeper\\d.txt"}));
  // Only the last part of the mask is carried down: sub has no d.txt, but sub\deeper does.
  EXPECT_EQ(Find(t, u"sub\\d.txt", 0, true), (std::vector<std::u16string>{u"sub\\deeper\\d.txt"}));
}

TEST_F(SvUtilsSearch, RecursionOrderIsParentFirst) {
  std::vector<std::u16string> list;
  // Find would sort the list and hide the order being tested.
  FindFilesByMask(u"sub\\*.txt", 0, list, true, t.Engine());
  EXPECT_EQ(list, (std::vector<std::u16string>{u"sub\\c.txt", u"sub\\deeper\\d.txt"}));
}

TEST_F(SvUtilsSearch, LinkLoopsEnd) {
  // These links lead back to the tree's root and to the folder deeper itself. Following them would
  // list the same files again under longer paths.
  t.Link("..", "sub/up");
  t.Link(".", "sub/deeper/self");
  std::vector<std::u16string> list = Find(t, u"*.txt", 0, true);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a.txt", u"b.TXT", u"ro.txt", u"sub\\c.txt",
                                               u"sub\\deeper\\d.txt"}));
}

TEST_F(SvUtilsSearch, AbsoluteMasksAndMisses) {
  std::vector<std::u16string> list{u"kept"};
  // The entry already in the list shows that results are appended. An absolute mask ignores the
  // base folder and gives absolute names.
  FindFilesByMask(t.Engine("sub\\*.txt"), 0, list, false, u"\\elsewhere");
  EXPECT_EQ(list, (std::vector<std::u16string>{u"kept", t.Engine("sub\\c.txt")}));
  // Misses leave the list unchanged and raise nothing.
  for (const char16_t* miss : {u"nothing\\*.*", u"*.zzz", u"", u"sub\\", u"C:\\*.*",
                               u"\\\\srv\\share\\*.*", u"nothing.txt"}) {
    FindFilesByMask(miss, 0xFF, list, true, t.Engine());
    EXPECT_EQ(list.size(), 2u) << U16ToUtf8(miss);
  }
}

TEST_F(SvUtilsSearch, MaskList) {
  std::vector<std::u16string> list;
  // Blanks, tabs and control characters around a part are trimmed, and empty parts are skipped.
  // Results keep the order of the masks, so noext comes last.
  FindFilesByMaskList(u" a.txt ;\t;sub\\*.txt; ;noext\x01", 0, list, false, t.Engine());
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a.txt", u"sub\\c.txt", u"noext"}));
  list.clear();
  FindFilesByMaskList(u";;", 0xFF, list, true, t.Engine());
  EXPECT_TRUE(list.empty());
}

TEST_F(SvUtilsSearch, UnaddressableNamesAreReported) {
  // The bytes 0xFF and 0xFE never occur in UTF-8, so these names cannot be turned into UTF-16
  // results.
  t.File("bad\xff.txt");
  t.File("bad\xfe.dat");
  t.Dir("sub/dir\xff");
  t.File("sub/dir\xff/inner.txt");
  std::vector<std::u16string> list;
  std::vector<std::string> bad;
  // The last argument collects such names as raw host paths, a folder with a trailing slash. The
  // file inner.txt shows up in neither list.
  FindFilesByMask(u"*.txt", 0, list, true, t.Engine(), &bad);
  EXPECT_EQ(Sorted(list), (std::vector<std::u16string>{u"a.txt", u"b.TXT", u"ro.txt", u"sub\\c.txt",
                                                       u"sub\\deeper\\d.txt"}));
  std::sort(bad.begin(), bad.end());
  // The .dat name does not match the mask; the folder hides a whole subtree.
  EXPECT_EQ(bad, (std::vector<std::string>{t.Host("bad\xff.txt"), t.Host("sub/dir\xff") + "/"}));
}

TEST_F(SvUtilsSearch, ShortPathOfIsThePathItself) {
  EXPECT_EQ(ShortPathOf(t.Engine("sub\\deeper\\d.txt")), t.Engine("sub\\deeper\\d.txt"));
  // EXPECT_THROW would check the type alone; the message and the error code matter here too.
  try {
    ShortPathOf(t.Engine("nodir\\d.txt"));
    FAIL();
  } catch (const ESvFileNotFound&) {
    FAIL() << "a missing folder is not a missing file";
  } catch (const ESvException& e) {
    EXPECT_STREQ(e.what(), "Path not found");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  EXPECT_THROW(ShortPathOf(t.Engine("sub\\missing.txt")), ESvFileNotFound);
  EXPECT_THROW(ShortPathOf(t.Engine("sub\\deeper")), ESvFileNotFound);  // a folder is no file
}

TEST_F(SvUtilsSearch, CreateDirectoryPath) {
  CreateDirectoryPath(t.Engine("n1\\n2\\n3"));
  EXPECT_TRUE(DirectoryExists(t.Engine("n1\\n2\\n3")));
  CreateDirectoryPath(t.Engine("n1\\n2\\n3"));  // already there: nothing
  // Mixed separators and a trailing one are accepted.
  CreateDirectoryPath(t.Engine("m1") + u"/m2/");
  EXPECT_TRUE(DirectoryExists(t.Engine("m1\\m2")));
  // A file stands where a parent folder is needed, so creation must fail.
  EXPECT_THROW(CreateDirectoryPath(t.Engine("a.txt\\x")), EInOutError);
  EXPECT_THROW(CreateDirectoryPath(u"C:\\x\\y"), EInOutError);
}

TEST_F(SvUtilsSearch, ReadFileInfo) {
  t.File("five", "12345");
  ::chmod(t.Host("five").c_str(), 0444);
  TSvFileInfo info;
  ASSERT_TRUE(ReadFileInfo(t.Engine("five"), info));
  EXPECT_EQ(info.Size, 5);
  EXPECT_EQ(info.Attributes, faArchive | faReadOnly);
  // For a plain file Mode holds the permission bits alone; for the folder below it includes the
  // type, 040000 + 0755.
  EXPECT_EQ(info.Mode, 0444u);
  EXPECT_GT(info.Time, 40000.0);  // after the year 2009
  EXPECT_EQ(FileSizeOf(t.Engine("five")), 5);

  ASSERT_TRUE(ReadFileInfo(t.Engine("sub"), info));
  EXPECT_EQ(info.Attributes, faDirectory);
  EXPECT_EQ(info.Mode, 040755u);

  // The planted value shows that a failed call resets the fields and does not leave old ones
  // behind.
  info.Size = 77;
  EXPECT_FALSE(ReadFileInfo(t.Engine("missing"), info));
  EXPECT_EQ(info.Time, 0.0);
  EXPECT_EQ(info.Size, -1);
  // On failure every attribute bit is set, so a test for faDirectory would succeed; check the
  // return value first.
  EXPECT_EQ(info.Attributes, 0xFFFFFFFFu);
  EXPECT_EQ(info.Mode, 0u);
  EXPECT_EQ(FileSizeOf(t.Engine("missing")), -1);
  EXPECT_EQ(FileDateTimeOf(t.Engine("missing")), 0.0);
}

TEST_F(SvUtilsSearch, ApplyFileAttributes) {
  ApplyFileAttributes(t.Engine("a.txt"), faReadOnly);
  TSvFileInfo info;
  ASSERT_TRUE(ReadFileInfo(t.Engine("a.txt"), info));
  EXPECT_EQ(info.Attributes & faReadOnly, faReadOnly);
  ApplyFileAttributes(t.Engine("a.txt"), 0);
  ASSERT_TRUE(ReadFileInfo(t.Engine("a.txt"), info));
  EXPECT_EQ(info.Attributes & faReadOnly, 0u);
  ApplyFileAttributes(t.Engine("missing"), 0);  // nothing to do, nothing raised
}

TEST_F(SvUtilsSearch, TempFileNames) {
  const std::u16string name = MakeTempFileName(t.Engine());
  ASSERT_FALSE(name.empty());
  const std::u16string prefix = AddBackslash(t.Engine()) + u"VMS";
  EXPECT_EQ(name.rfind(prefix, 0), 0u) << U16ToUtf8(name);
  struct stat st;
  // The call creates the file as well as naming it: empty, and open to its owner only.
  ASSERT_EQ(::stat(HostPathOf(name)->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_NE(MakeTempFileName(t.Engine()), name);

  // A folder that does not exist: the temporary folder instead.
  const std::u16string elsewhere = MakeTempFileName(t.Engine("nothing"));
  ASSERT_FALSE(elsewhere.empty());
  EXPECT_EQ(elsewhere.rfind(GetTempDirectory(), 0), 0u) << U16ToUtf8(elsewhere);
  // This file lies outside the test tree, so the test removes it itself.
  EXPECT_TRUE(DeleteFile(elsewhere));
  EXPECT_EQ(GetTempDirectory().back(), u'\\');
  EXPECT_GT(DriveFreeSpace(t.Engine("a.txt")), 0);
}

TEST_F(SvUtilsSearch, TempFileInUnwritableFolderFails) {
  t.Dir("locked", 0555);
  const std::u16string dir = t.Engine("locked");
  // Root would pass the permission check, so the call runs as another user. An existing but locked
  // folder gives an empty name, with no fallback to the temporary folder.
  EXPECT_TRUE(RunUnprivileged(t, [&] { return MakeTempFileName(dir).empty(); }));
}

}  // namespace
