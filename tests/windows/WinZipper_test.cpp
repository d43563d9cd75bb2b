// The engine on a Windows file system, driven as the compression job drives it: names from the
// system's code page or UTF-8 as the locale decides, hidden and system files left out by the
// attribute filter, a file locked by another program reported while the rest is archived, an
// old archive replaced only at the end, paths beyond MAX_PATH, and an archive written into the
// folder it packs that never contains itself; the reasons the pack routine gives for what it
// leaves out, in the words of Windows.
#include "components/SvZipper.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "WinTestFolder.h"
#include "components/SvPack.h"
#include "components/SvPackParts.h"
#include "components/SvZBrows.h"
#include "platform/CodePages.h"
#include "platform/Text.h"

namespace {

using win_test::TempFolder;

struct TArchived {
  std::vector<std::u16string> Names;
  std::vector<uint16_t> Flags;
};

TArchived Read(const std::u16string& archive) {
  TArchived result;
  TSvCustomZipBrowser browser;
  browser.OpenArchive(archive);
  for (int i = 0; i < browser.Count(); ++i) {
    result.Names.push_back(browser.Items(i)->FileName());
    result.Flags.push_back(browser.Items(i)->GeneralPurposeBitFlag());
  }
  browser.CloseArchive();
  return result;
}

// The job's road: base folder, name, password in the ANSI code page, one mask per folder.
struct TJob {
  std::vector<std::u16string> Failed;
  void Run(const std::u16string& base, const std::u16string& archive,
           const std::vector<std::u16string>& masks, bool replace = false) {
    TSvZipper zipper;
    zipper.OnProcessItemFailure = [this](TObject*, TSvArchiveItem* item, TSvProcessType,
                                         TSvErrorClass, int32_t) {
      Failed.push_back(item->DiskFileName());
    };
    zipper.SetTempDirectory(u"");
    zipper.SetBaseDirectory(base);
    zipper.SetReplaceExisting(replace);
    zipper.SetFileName(archive);
    zipper.SetPassword(ToAnsi(U16("パスワード0123")));
    zipper.SetAutoSave(false);
    zipper.SetDOSMode(false);
    for (const std::u16string& mask : masks) zipper.AddFiles(mask, 0);
    zipper.Save();
    zipper.CloseArchive();
  }
};

TEST(WinZipper, JapaneseNamesTakeTheCodePageOrUtf8AndHiddenFilesStayOut) {
  TempFolder folder;
  folder.Dir(L"資料");
  folder.Dir(L"資料\\サブ");
  folder.File(L"資料\\報告書.txt", std::string(5000, 'r'));
  folder.File(L"資料\\サブ\\データ.bin", "data");
  folder.File(L"資料\\隠し.txt", "h", FILE_ATTRIBUTE_HIDDEN);
  folder.File(L"資料\\システム.sys", "s", FILE_ATTRIBUTE_SYSTEM);
  folder.File(L"資料\\読み取り専用.txt", "ro", FILE_ATTRIBUTE_READONLY);
  folder.File(L".env", "dot");  // no hidden file on Windows

  TJob job;
  job.Run(folder.Engine(), folder.Engine(L"out.zip"),
          {u".env", u"資料\\*.*", u"資料\\サブ\\*.*"});
  EXPECT_TRUE(job.Failed.empty());
  const TArchived archived = Read(folder.Engine(L"out.zip"));
  EXPECT_EQ(archived.Names, (std::vector<std::u16string>{u".env", u"資料/報告書.txt",
                                                         u"資料/読み取り専用.txt",
                                                         u"資料/サブ/データ.bin"}));
  // Code page 932 holds the Japanese names; under 1252 they are stored as UTF-8 (bit 11), and
  // so under 65001, where the code page itself is UTF-8.
  const bool utf8 = AnsiCodePage() != 932;
  for (size_t i = 1; i < archived.Flags.size(); ++i)
    EXPECT_EQ((archived.Flags[i] & 0x800) != 0, utf8) << U16ToUtf8(archived.Names[i]);
  EXPECT_EQ(archived.Flags[0] & 0x800, 0) << "an ASCII name needs no UTF-8 flag";
}

TEST(WinZipper, AFileLockedByAnotherProgramIsReportedAndTheRestArchived) {
  TempFolder folder;
  folder.File(L"a.txt", "a");
  folder.File(L"locked.txt", "l");
  folder.File(L"b.txt", "b");
  const HANDLE lock = ::CreateFileW(folder.Path(L"locked.txt").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  TJob job;
  job.Run(folder.Engine(), folder.Engine(L"out.zip"), {u"*.txt"});
  ::CloseHandle(lock);
  ASSERT_EQ(job.Failed.size(), 1u);
  EXPECT_EQ(job.Failed[0], folder.Engine(L"locked.txt"));
  EXPECT_EQ(Read(folder.Engine(L"out.zip")).Names,
            (std::vector<std::u16string>{u"a.txt", u"b.txt"}));
}

// What the user is told about files left out: a system file is no fifo or device, and a file
// held by another program is in use (the C text of its code speaks of a busy device).
TEST(WinZipper, ReasonsForFilesLeftOutAreWindowsWords) {
  TempFolder folder;
  folder.Dir(L"in");
  folder.File(L"in\\a.txt", "a");
  folder.File(L"in\\locked.txt", "l");
  folder.File(L"in\\system.txt", "s", FILE_ATTRIBUTE_SYSTEM);
  folder.File(L"in\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN);
  const HANDLE lock = ::CreateFileW(folder.Path(L"in\\locked.txt").c_str(), GENERIC_READ, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  for (const bool listedOneByOne : {false, true}) {
    SCOPED_TRACE(listedOneByOne ? "files listed one by one" : "their folder listed");
    TPackRequest request;
    if (listedOneByOne) {
      for (const wchar_t* name : {L"in\\a.txt", L"in\\locked.txt", L"in\\system.txt", L"in\\hidden.txt"})
        request.Paths.push_back(folder.Engine(name));
    } else {
      request.Paths.push_back(folder.Engine(L"in"));
    }
    request.ArchiveName = folder.Engine(listedOneByOne ? L"one.zip" : L"folder.zip");
    request.Settings.Password = TSvSecret::CopyOf("secret-pass");
    const TPackOutcome outcome = Pack(request, *NewEngineComponents(), {});
    std::map<std::u16string, std::string> reasons;
    for (const TNotArchived& entry : outcome.NotArchived) reasons[entry.Path] = ReasonText(entry);
    EXPECT_EQ(reasons, (std::map<std::u16string, std::string>{
                           {folder.Engine(L"in\\locked.txt"), "it is in use by another program"},
                           {folder.Engine(L"in\\system.txt"), "system files are not added"},
                           {folder.Engine(L"in\\hidden.txt"), "hidden files are not added"}}));
    EXPECT_EQ(outcome.Count, 1);
  }
  ::CloseHandle(lock);
}

TEST(WinZipper, AnOldArchiveIsReplacedAtTheEndAndNothingElseRemains) {
  TempFolder folder;
  folder.Dir(L"in");
  folder.File(L"in\\one.txt", "1");
  folder.File(L"old.zip", "not even a zip");
  TJob job;
  job.Run(folder.Engine(L"in"), folder.Engine(L"old.zip"), {u"*.*"}, /*replace=*/true);
  EXPECT_EQ(Read(folder.Engine(L"old.zip")).Names, std::vector<std::u16string>{u"one.txt"});
  EXPECT_EQ(folder.Names(), (std::vector<std::wstring>{L"in", L"old.zip"}));
}

TEST(WinZipper, AnArchiveInsideThePackedFolderNeverHoldsItself) {
  TempFolder folder;
  folder.File(L"a.txt", "a");
  folder.File(L"b.txt", "b");
  TJob job;
  job.Run(folder.Engine(), folder.Engine(L"self.zip"), {u"*.*"});
  EXPECT_EQ(Read(folder.Engine(L"self.zip")).Names,
            (std::vector<std::u16string>{u"a.txt", u"b.txt"}));
}

TEST(WinZipper, TreesBeyondMaxPathAreArchived) {
  TempFolder folder;
  std::wstring rel = L"root";
  folder.Dir(rel);
  std::vector<std::u16string> masks{u"root\\*.*"};
  for (int i = 0; i < 7; ++i) {
    rel += L"\\" + std::wstring(45, static_cast<wchar_t>(L'a' + i));
    folder.Dir(rel);
    masks.push_back(folder.Engine(rel + L"\\*.*").substr(folder.Engine().size() + 1));
  }
  folder.File(rel + L"\\deep.txt", "deep");
  ASSERT_GT(folder.Engine(rel + L"\\deep.txt").size(), 360u);
  TJob job;
  job.Run(folder.Engine(), folder.Engine(L"long.zip"), masks);
  EXPECT_TRUE(job.Failed.empty());
  const TArchived archived = Read(folder.Engine(L"long.zip"));
  ASSERT_EQ(archived.Names.size(), 1u);
  EXPECT_TRUE(archived.Names[0].ends_with(u"/deep.txt"));
  EXPECT_GT(archived.Names[0].size(), 320u);
}

}  // namespace
