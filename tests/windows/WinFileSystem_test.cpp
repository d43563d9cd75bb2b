// Files and folders on Windows: the real attribute bits (no dot-file rule), the search filter on
// them, names as the folder spells them, identities by file ID, the deep folder listing and the
// walk with what it passes over, what is at a path and why a file does not open, paths beyond
// MAX_PATH, Japanese names, and the host forms of paths.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "WinTestFolder.h"
#include "platform/Exceptions.h"
#include "platform/FileState.h"
#include "platform/HostPath.h"
#include "platform/Stream.h"
#include "platform/Text.h"

namespace {

using win_test::TempFolder;

std::set<std::u16string> NamesOf(const std::vector<TSearchRec>& found) {
  std::set<std::u16string> names;
  for (const TSearchRec& rec : found) names.insert(rec.Name);
  return names;
}

TEST(WinFileSystem, AttributesAreTheRealBitsAndTheSearchFiltersOnThem) {
  TempFolder folder;
  // The archive bit is left out of the comparison: Wine sets it on every file.
  const struct {
    const wchar_t* name;
    DWORD attributes;  // as set; 0 = left as created
    uint32_t expected;
  } cases[] = {
      {L"plain.txt", 0, 0},
      {L"readonly.txt", FILE_ATTRIBUTE_READONLY, faReadOnly},
      {L"hidden.txt", FILE_ATTRIBUTE_HIDDEN, faHidden},
      {L"system.txt", FILE_ATTRIBUTE_SYSTEM, faSysFile},
      {L"both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, faHidden | faSysFile},
      {L".env", 0, 0},  // a leading dot means nothing on Windows
      {L"noarchive.txt", FILE_ATTRIBUTE_NORMAL, 0},
  };
  for (const auto& c : cases) folder.File(c.name, "x", c.attributes);
  folder.Dir(L"sub");
  folder.Dir(L"hiddendir", FILE_ATTRIBUTE_HIDDEN);

  for (const auto& c : cases) {
    TFileAttributeData data;
    ASSERT_TRUE(GetFileAttributeData(folder.Engine(c.name), data)) << U16ToUtf8(folder.Engine(c.name));
    EXPECT_EQ(data.Attributes & ~faArchive, c.expected) << U16ToUtf8(win_test::U16(c.name));
    EXPECT_EQ(data.Attributes, folder.Attributes(c.name) & 0x37) << "the system's own bits";
    EXPECT_EQ(data.Size, 1);
    EXPECT_EQ((data.Mode & 0222) == 0, (c.expected & faReadOnly) != 0);
    EXPECT_TRUE(FileExists(folder.Engine(c.name)));
    EXPECT_FALSE(DirectoryExists(folder.Engine(c.name)));
  }
  EXPECT_TRUE(DirectoryExists(folder.Engine(L"hiddendir")));
  EXPECT_FALSE(FileExists(folder.Engine(L"hiddendir")));

  const std::u16string mask = folder.Engine(L"*.*");
  // Attribute filter 0: plain, read-only and archive files only.
  EXPECT_EQ(NamesOf(FindEntries(mask, 0)),
            (std::set<std::u16string>{u"plain.txt", u"readonly.txt", u".env", u"noarchive.txt"}));
  EXPECT_EQ(NamesOf(FindEntries(mask, faHidden)),
            (std::set<std::u16string>{u"plain.txt", u"readonly.txt", u".env", u"noarchive.txt",
                                      u"hidden.txt"}));
  EXPECT_EQ(NamesOf(FindEntries(mask, faHidden | faSysFile)).size(), 7u);
  EXPECT_EQ(NamesOf(FindEntries(mask, faDirectory)).count(u"sub"), 1u);
  EXPECT_EQ(NamesOf(FindEntries(mask, faDirectory)).count(u"hiddendir"), 0u);
  EXPECT_EQ(NamesOf(FindEntries(mask, faDirectory | faHidden)).count(u"hiddendir"), 1u);
  for (const TSearchRec& rec : FindEntries(mask, faHidden | faSysFile | faDirectory)) {
    EXPECT_NE(rec.Name, u".");
    EXPECT_NE(rec.Name, u"..");
    if (rec.Attr & faDirectory) {
      EXPECT_NE(rec.Inode, 0u) << "folders carry their identity";
    }
  }
}

TEST(WinFileSystem, APlainNameComesBackAsTheFolderSpellsIt) {
  TempFolder folder;
  folder.File(L"README.Txt", "abc");
  const std::vector<TSearchRec> found = FindEntries(folder.Engine(L"readme.TXT"), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, u"README.Txt");
  EXPECT_TRUE(FindEntries(folder.Engine(L"missing.txt"), 0).empty());
  EXPECT_TRUE(FindEntries(folder.Engine(L"nofolder\\*.*"), 0).empty());
}

TEST(WinFileSystem, IdentityIsTheFileIdWhateverTheSpelling) {
  TempFolder folder;
  folder.File(L"Same.txt", "1");
  folder.File(L"other.txt", "2");
  folder.Dir(L"d");
  TFileState a, b, c;
  ASSERT_TRUE(FileStateOf(folder.Engine(L"Same.txt"), a));
  ASSERT_TRUE(FileStateOf(folder.Engine(L"d\\..\\SAME.TXT"), b));
  ASSERT_TRUE(FileStateOf(folder.Engine(L"other.txt"), c));
  EXPECT_EQ(a.Identity, b.Identity);
  EXPECT_NE(a.Identity, c.Identity);
  EXPECT_EQ(a.Size, 1);
  TFileStream open(folder.Engine(L"same.txt"), fmOpenRead | fmShareDenyNone);
  TFileState viaHandle;
  ASSERT_TRUE(FileStateOf(open, viaHandle));
  EXPECT_EQ(viaHandle, a);
  EXPECT_FALSE(FileStateOf(folder.Engine(L"missing"), a));

  TFileAttributeData dirData, fileData;
  ASSERT_TRUE(GetFileAttributeData(folder.Engine(L"d"), dirData));
  ASSERT_TRUE(GetFileAttributeData(folder.Engine(L"SAME.txt"), fileData));
  EXPECT_EQ(fileData.Inode, a.Identity.Index);
  EXPECT_NE(dirData.Inode, fileData.Inode);
}

TEST(WinFileSystem, DeepListingIsDepthFirstWithHiddenAndSystemFolders) {
  TempFolder folder;
  for (const wchar_t* dir : {L"top", L"top\\a", L"top\\a\\a1", L"top\\a\\a1\\a2", L"top\\b",
                             L"top\\c", L"top\\c\\c1"})
    folder.Dir(dir);
  folder.SetAttributes(L"top\\b", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  folder.SetAttributes(L"top\\c", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY);
  folder.File(L"top\\a\\file.txt");

  const std::u16string top = folder.Engine(L"top");
  const std::vector<std::u16string> listed = ListSubdirectoriesDeep(top);
  std::vector<std::u16string> expected;
  for (const wchar_t* dir :
       {L"top\\a", L"top\\a\\a1", L"top\\a\\a1\\a2", L"top\\b", L"top\\c", L"top\\c\\c1"})
    expected.push_back(folder.Engine(dir));
  // The file system decides the order of siblings; each folder comes before its subfolders.
  ASSERT_EQ(listed.size(), expected.size());
  EXPECT_EQ(std::set<std::u16string>(listed.begin(), listed.end()),
            std::set<std::u16string>(expected.begin(), expected.end()));
  for (size_t i = 0; i < listed.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(listed[j].starts_with(listed[i] + u"\\")) << "a subfolder before its folder";
  // A trailing separator changes nothing; a missing folder is an error.
  EXPECT_EQ(ListSubdirectoriesDeep(top + u"\\"), listed);
  EXPECT_THROW(ListSubdirectoriesDeep(folder.Engine(L"missing")), EInOutError);
}

// What a walk through a tree passes over on Windows: files with the hidden or the system
// attribute, whatever their names; a file whose name begins with "." is a file like any other.
// Hidden and system folders are walked.
TEST(WinFileSystem, WalkPassesOverHiddenAndSystemFilesByAttribute) {
  TempFolder folder;
  folder.Dir(L"top");
  folder.Dir(L"top\\hiddendir", FILE_ATTRIBUTE_HIDDEN);
  folder.Dir(L"top\\sysdir", FILE_ATTRIBUTE_SYSTEM);
  folder.File(L"top\\plain.txt");
  folder.File(L"top\\.env");
  folder.File(L"top\\hidden.txt", "x", FILE_ATTRIBUTE_HIDDEN);
  folder.File(L"top\\hiddendir\\system.txt", "x", FILE_ATTRIBUTE_SYSTEM);
  folder.File(L"top\\sysdir\\both.txt", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  const TFolderWalk walk = WalkFolder(folder.Engine(L"top"));
  ASSERT_FALSE(walk.Folders.empty());
  EXPECT_EQ(walk.Folders.front(), folder.Engine(L"top"));
  EXPECT_EQ(std::set<std::u16string>(walk.Folders.begin(), walk.Folders.end()),
            (std::set<std::u16string>{folder.Engine(L"top"), folder.Engine(L"top\\hiddendir"),
                                      folder.Engine(L"top\\sysdir")}));
  std::set<std::pair<std::string, TPassedOverKind>> passed;
  for (const TPassedOver& p : walk.PassedOver) passed.insert({p.HostPath, p.Kind});
  const auto host = [&](const wchar_t* rel) { return U16ToUtf8(folder.Engine(rel)); };
  EXPECT_EQ(passed, (std::set<std::pair<std::string, TPassedOverKind>>{
                        {host(L"top\\hidden.txt"), TPassedOverKind::Hidden},
                        {host(L"top\\hiddendir\\system.txt"), TPassedOverKind::Special},
                        {host(L"top\\sysdir\\both.txt"), TPassedOverKind::Hidden}}));

  // A folder that is not there is reported, not raised.
  const TFolderWalk missing = WalkFolder(folder.Engine(L"missing"));
  EXPECT_TRUE(missing.Folders.empty());
  ASSERT_EQ(missing.PassedOver.size(), 1u);
  EXPECT_EQ(missing.PassedOver[0].Kind, TPassedOverKind::Unlistable);
  EXPECT_EQ(missing.PassedOver[0].Error, ENOENT);
}

// What is at a path, and why a file does not open, in the system's terms.
TEST(WinFileSystem, ProbeAndReadOpenErrorNameTheReason) {
  TempFolder folder;
  folder.Dir(L"dir", FILE_ATTRIBUTE_HIDDEN);
  folder.File(L"file.txt", "x", FILE_ATTRIBUTE_READONLY);
  const struct {
    const wchar_t* rel;
    TPathState state;
    uint32_t attributes;  // the archive bit aside
  } cases[] = {
      {L"file.txt", TPathState::File, faReadOnly},
      {L"dir", TPathState::Directory, faDirectory | faHidden},
      {L"missing.txt", TPathState::Missing, 0},
      {L"missing\\deeper.txt", TPathState::Missing, 0},
      {L"file.txt\\below.txt", TPathState::Missing, 0},
  };
  for (const auto& c : cases) {
    const TPathProbe probe = ProbePath(folder.Engine(c.rel));
    EXPECT_EQ(probe.State, c.state) << U16ToUtf8(folder.Engine(c.rel));
    EXPECT_EQ(probe.Attributes & ~faArchive, c.attributes) << U16ToUtf8(folder.Engine(c.rel));
  }

  EXPECT_EQ(ReadOpenError(folder.Engine(L"file.txt")), 0);
  EXPECT_EQ(ReadOpenError(folder.Engine(L"missing.txt")), ENOENT);
  EXPECT_NE(ReadOpenError(folder.Engine(L"dir")), 0);
  // A file another program holds without sharing.
  const HANDLE held = ::CreateFileW(folder.Path(L"file.txt").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadOpenError(folder.Engine(L"file.txt")), EBUSY);
  ::CloseHandle(held);
}

TEST(WinFileSystem, PathsBeyondMaxPathWork) {
  TempFolder folder;
  // Nine levels of 40 characters: far beyond MAX_PATH (260) in total.
  std::wstring rel;
  const std::wstring level(40, L'L');
  for (int i = 0; i < 9; ++i) {
    rel += (rel.empty() ? L"" : L"\\") + level + std::to_wstring(i);
    folder.Dir(rel);
  }
  const std::wstring fileRel = rel + L"\\深い.txt";
  const std::u16string file = folder.Engine(fileRel);
  ASSERT_GT(file.size(), 400u);

  {
    TFileStream created(file, fmCreate);
    created.WriteBuffer("long", 4);
  }
  EXPECT_EQ(folder.Read(fileRel), "long");
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(DirectoryExists(folder.Engine(rel)));
  TFileAttributeData data;
  ASSERT_TRUE(GetFileAttributeData(file, data));
  EXPECT_EQ(data.Size, 4);
  EXPECT_EQ(NamesOf(FindEntries(folder.Engine(rel + L"\\*.*"), 0)),
            (std::set<std::u16string>{u"深い.txt"}));
  EXPECT_EQ(ListSubdirectoriesDeep(folder.Engine(level + L"0")).size(), 8u);
  CreateDir(folder.Engine(rel + L"\\made"));
  EXPECT_TRUE(folder.Exists(rel + L"\\made"));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(folder.Exists(fileRel));
}

// Names that the Win32 path rules would change: trailing dots and spaces are dropped, and a
// device name in any folder ("CON", "nul.txt") names the device. A folder lists them all the
// same (files made by other systems, or through "\\?\" paths); each one is found, described
// and read as itself.
TEST(WinFileSystem, ListedNamesAreTakenAsTheyAreSpelt) {
  TempFolder folder;
  const std::wstring names[] = {L"trail.", L"trail space ", L"CON", L"nul.txt", L"Aux", L"COM1.log"};
  folder.Dir(L"w");
  for (const std::wstring& name : names) folder.File(L"w\\" + name, "content of " + U16ToUtf8(win_test::U16(name)));
  std::set<std::u16string> expected;
  for (const std::wstring& name : names) expected.insert(win_test::U16(name));
  EXPECT_EQ(NamesOf(FindEntries(folder.Engine(L"w\\*.*"), 0)), expected);

  for (const std::wstring& name : names) {
    const std::u16string path = folder.Engine(L"w\\" + name);
    const std::string shown = U16ToUtf8(path);
    EXPECT_TRUE(FileExists(path)) << shown;
    EXPECT_EQ(ProbePath(path).State, TPathState::File) << shown;
    EXPECT_EQ(ReadOpenError(path), 0) << shown;
    EXPECT_EQ(NamesOf(FindEntries(path, 0)), std::set<std::u16string>{win_test::U16(name)}) << shown;
    TFileAttributeData data;
    ASSERT_TRUE(GetFileAttributeData(path, data)) << shown;
    const std::string content = "content of " + U16ToUtf8(win_test::U16(name));
    EXPECT_EQ(data.Size, static_cast<int64_t>(content.size())) << shown;
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    std::string read(content.size() + 1, '\0');
    read.resize(static_cast<size_t>(file.Read(read.data(), static_cast<int64_t>(read.size()))));
    EXPECT_EQ(read, content) << shown;
    // A typed or dropped path to the file keeps its spelling.
    EXPECT_EQ(AbsoluteEnginePath(shown), std::optional<std::u16string>(path));
  }
  TFileStream created(folder.Engine(L"w\\new."), fmCreate);
  created.WriteBuffer("made", 4);
  EXPECT_EQ(folder.Read(L"w\\new."), "made");
  // A typed path to nothing of that spelling is read by the Win32 rules.
  EXPECT_EQ(AbsoluteEnginePath(U16ToUtf8(folder.Engine(L"w\\other.txt. "))),
            std::optional<std::u16string>(folder.Engine(L"w\\other.txt")));
}

TEST(WinFileSystem, TimesAndAttributesCanBeSet) {
  TempFolder folder;
  folder.File(L"t.txt", "x");
  const int64_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
  ASSERT_TRUE(SetFileModified(folder.Engine(L"t.txt"), when));
  TFileAttributeData data;
  ASSERT_TRUE(GetFileAttributeData(folder.Engine(L"t.txt"), data));
  EXPECT_EQ(data.ModifiedUnix, when);
  ASSERT_TRUE(SetFileAttributes(folder.Engine(L"t.txt"), faReadOnly | faHidden));
  EXPECT_EQ(folder.Attributes(L"t.txt") & 0x17, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributes(folder.Engine(L"t.txt"), 0));
  EXPECT_EQ(folder.Attributes(L"t.txt") & 0x17, 0u);
}

TEST(WinFileSystem, HostPathsAreEnginePaths) {
  EXPECT_EQ(HostPathOf(u"C:\\資料\\a.txt"), std::optional<std::string>("C:\\資料\\a.txt"));
  EXPECT_EQ(EnginePathOf("C:/x/y"), std::optional<std::u16string>(u"C:\\x\\y"));
  EXPECT_EQ(EnginePathOf("\\\\srv\\share\\z"), std::optional<std::u16string>(u"\\\\srv\\share\\z"));

  const std::u16string cwd = GetCurrentDir();
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd[1], u':');
  EXPECT_EQ(AbsoluteEnginePath("a\\.\\b\\"), cwd + (cwd.back() == u'\\' ? u"" : u"\\") + u"a\\b");
  EXPECT_EQ(AbsoluteEnginePath("C:\\x\\..\\y"), std::optional<std::u16string>(u"C:\\y"));
  EXPECT_EQ(AbsoluteEnginePath("C:/"), std::optional<std::u16string>(u"C:\\"));
  EXPECT_EQ(AbsoluteEnginePath("\\\\srv\\share\\d\\"),
            std::optional<std::u16string>(u"\\\\srv\\share\\d"));
  const std::u16string exe = ExecutableDirectory();
  EXPECT_EQ(exe.back(), u'\\');
  EXPECT_TRUE(FileExists(exe + u"sv_win_platform_tests.exe"));
}

TEST(WinFileSystem, FreeSpaceIsKnownForFilesThatDoNotExistYet) {
  TempFolder folder;
  EXPECT_GT(DiskFreeSpace(folder.Engine()), 0);
  EXPECT_GT(DiskFreeSpace(folder.Engine(L"not-yet.zip")), 0);
}

}  // namespace
