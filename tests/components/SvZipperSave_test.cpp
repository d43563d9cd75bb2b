// The zipper's save cycle: the job's road (create, add, save, close, reopen and count),
// progress and failures relayed with the zipper as Sender, extending an archive of another
// writer, insertion from a stream, and the file-name setter's behaviour when the save of the
// old archive fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ComponentTestSupport.h"
#include "archive/SvExcept.h"
#include "components/SvZBrows.h"
#include "components/SvZipper.h"
#include "platform/Stream.h"

namespace {

using namespace component_test;

// Each test gets its own small source tree under "in", with files at three depths, so that masks,
// base folder and stored names can be checked against known content. Archives are written beside
// that tree, not inside it, so a mask cannot pick them up.
class ZipperSave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.File("in/a.txt", "alpha");
    dir.File("in/b.txt", std::string(5000, 'b'));
    dir.File("in/sub/c.txt", "gamma");
    dir.File("in/sub/deeper/d.txt", "delta");
  }

  // Opens `name` with a browser and returns the stored names in archive order.
  std::vector<std::u16string> NamesIn(const std::string& name) {
    // A separate browser reads the file from disk, so the names show what was really saved, not
    // what the zipper holds in memory. Call this only after the zipper has written its changes.
    TSvCustomZipBrowser b;
    b.OpenArchive(dir.Engine(name));
    std::vector<std::u16string> names;
    for (int i = 0; i < b.Count(); ++i) names.push_back(b.Items(i)->FileName());
    return names;
  }

  TempFolder dir;
};

TEST_F(ZipperSave, JobRoadWritesAnArchiveThatReopensWithEveryFile) {
  TSvZipper z;
  z.SetTempDirectory(u"");
  // The trailing separator is added on purpose: the setter drops it, as the check of
  // BaseDirectory() below shows.
  z.SetBaseDirectory(dir.Engine("in") + u"\\");
  z.SetFileName(dir.Engine("out.zip"));
  z.SetPassword("0123456789");
  z.SetAutoSave(false);
  z.SetDOSMode(false);
  EXPECT_EQ(z.BaseDirectory(), dir.Engine("in"));
  z.AddFiles(u"a.txt", 0);
  z.AddFiles(u"b.txt", 0);
  // Masks are resolved against the base folder, and the part below it is kept in the stored name
  // with forward slashes: this one yields "sub/c.txt".
  z.AddFiles(u"sub\\*.*", 0);
  z.AddFiles(u"sub\\deeper\\*.*", 0);
  z.Save();
  z.CloseArchive();
  EXPECT_EQ(z.Archive(), nullptr);

  TSvCustomZipBrowser b;
  b.OpenArchive(dir.Engine("out.zip"));
  ASSERT_EQ(b.Count(), 4);
  EXPECT_EQ(NamesIn("out.zip"),
            (std::vector<std::u16string>{u"a.txt", u"b.txt", u"sub/c.txt", u"sub/deeper/d.txt"}));
  for (int i = 0; i < b.Count(); ++i) {
    EXPECT_TRUE(b.Items(i)->IsEncrypted()) << i;
    EXPECT_EQ(b.Items(i)->GeneralPurposeBitFlag() & 0x9, 0x1) << i;  // encrypted, no descriptor
  }
  EXPECT_EQ(b.Items(1)->UncompressedSize(), 5000);
  b.CloseArchive();

  if (HavePython()) {
    // An independent reader decrypts the result. testzip() reads every member and checks its CRC,
    // returning None when all of them match.
    EXPECT_EQ(Shell("python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                    "z.setpassword(b'0123456789')\nassert z.read('sub/deeper/d.txt')==b'delta'\n"
                    "assert z.testzip() is None\" '" +
                    dir.Host("out.zip").string() + "'"),
              0);
  }
}

TEST_F(ZipperSave, CloseAfterSaveWritesNothingMore) {
  TSvZipper z;
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("out.zip"));
  z.SetPassword("0123456789");  // a rewrite would draw new encryption headers
  z.AddFiles(u"*.txt", 0);
  int saves = 0;
  z.OnSave = [&](TObject* sender) {
    EXPECT_EQ(sender, &z);
    ++saves;
  };
  z.Save();
  const std::string written = ReadAll(dir.Host("out.zip"));
  // CloseArchive saves pending changes, as ExistingArchiveOfAnotherWriterIsLoadedAndExtended
  // relies on. After Save there are none left, so OnSave must not fire again and the bytes must
  // stay the same.
  z.CloseArchive();
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(ReadAll(dir.Host("out.zip")), written);
}

TEST_F(ZipperSave, ProgressReachesUserEventsAndMetersWithTheZipperAsSender) {
  // A third text file beside a.txt and b.txt; with sub\c.txt the save then handles four items,
  // which the expected percentages below depend on.
  dir.File("in/e.txt", "epsilon");
  TSvZipper z;
  auto saveMeter = std::make_shared<TRecordingMeter>();
  auto archiveMeter = std::make_shared<TRecordingMeter>();
  z.SetArchiveSaveProgressMeter(saveMeter);
  z.SetArchiveProgressMeter(archiveMeter);
  std::vector<uint8_t> saveProgress, archiveProgress;
  z.OnArchiveSaveProgress = [&](TObject* sender, uint8_t p, bool& abort) {
    EXPECT_EQ(sender, &z);
    EXPECT_FALSE(abort);
    saveProgress.push_back(p);
  };
  z.OnArchiveProgress = [&](TObject* sender, uint8_t p, bool&) {
    EXPECT_EQ(sender, &z);
    archiveProgress.push_back(p);
  };
  bool confirmAsked = false;
  z.OnConfirmSave = [&](TObject* sender, bool& confirm) {
    EXPECT_EQ(sender, &z);
    // The flag arrives as true, so a handler that leaves it alone lets the save go ahead.
    EXPECT_TRUE(confirm);
    confirmAsked = true;
  };
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("out.zip"));
  // Attaching the archive has already reset the save meter once, before anything is added or
  // saved.
  EXPECT_EQ(saveMeter->Resets, 1);
  z.AddFiles(u"*.txt", 0);  // a, b, e and ...
  // Three, not more: the mask does not descend into "sub", so c.txt has to be added by the next
  // call.
  ASSERT_EQ(z.Count(), 3);
  z.AddFiles(u"sub\\c.txt", 0);
  z.Save();
  EXPECT_TRUE(confirmAsked);
  // The four items share the first 90 percent equally, rounded down: 22.5 gives 22, then 45, 67.5
  // gives 67, then 90; the finished archive gives 100. Items count alike whatever their size,
  // although b.txt is far larger than the others.
  const std::vector<uint8_t> expected{22, 45, 67, 90, 100};
  EXPECT_EQ(saveProgress, expected);
  EXPECT_EQ(archiveProgress, expected);
  EXPECT_EQ(saveMeter->Shown, expected);
  EXPECT_EQ(archiveMeter->Shown, expected);
}

TEST_F(ZipperSave, DeclinedSaveWritesNothing) {
  TSvZipper z;
  // Declining is not an error: Save returns normally and the target file is never created.
  z.OnConfirmSave = [](TObject*, bool& confirm) { confirm = false; };
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("out.zip"));
  z.AddFiles(u"a.txt", 0);
  z.Save();
  EXPECT_FALSE(fs::exists(dir.Host("out.zip")));
}

TEST_F(ZipperSave, FileThatVanishesBeforeTheSaveIsReportedAndLeftOut) {
  TSvZipper z;
  std::vector<std::u16string> failed;
  z.OnProcessItemFailure = [&](TObject* sender, TSvArchiveItem* item, TSvProcessType type,
                               TSvErrorClass errorClass, int32_t code) {
    EXPECT_EQ(sender, &z);
    EXPECT_EQ(type, ptAdd);
    EXPECT_EQ(errorClass, ecFileOpenError);
    EXPECT_EQ(code, 0);
    failed.push_back(item->FileName());
  };
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("out.zip"));
  z.AddFiles(u"*.txt", 0);
  // Removed between adding and saving. AddFiles has already listed the file, but it is opened only
  // during Save, so the failure surfaces there, through the event and not as an exception.
  fs::remove(dir.Host("in/a.txt"));
  z.Save();
  EXPECT_EQ(failed, std::vector<std::u16string>{u"a.txt"});
  // The failed item is also dropped from the list, so the count in memory agrees with the names in
  // the written archive.
  EXPECT_EQ(z.Count(), 1);
  z.CloseArchive();
  EXPECT_EQ(NamesIn("out.zip"), std::vector<std::u16string>{u"b.txt"});
}

TEST_F(ZipperSave, ExistingArchiveOfAnotherWriterIsLoadedAndExtended) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  PythonZip(dir.Host("peer.zip"), 3);
  TSvZipper z;
  z.SetBaseDirectory(dir.Engine("in"));
  // Naming an existing file loads it at once, so its three members are there before anything is
  // added.
  z.SetFileName(dir.Engine("peer.zip"));
  EXPECT_EQ(z.ArchiveType(), atZip);
  ASSERT_EQ(z.Count(), 3);
  z.AddFiles(u"a.txt", 0);
  // No Save call comes first: closing alone must write the added item, after the members that were
  // there before.
  z.CloseArchive();
  EXPECT_EQ(NamesIn("peer.zip"),
            (std::vector<std::u16string>{u"m0.txt", u"m1.txt", u"m2.txt", u"a.txt"}));
  // The members of the other writer must survive the rewrite intact; m2.txt was written as two
  // letters x.
  EXPECT_EQ(Shell("python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                  "assert z.testzip() is None and z.read('m2.txt')==b'xx'\" '" +
                  dir.Host("peer.zip").string() + "'"),
            0);
}

TEST_F(ZipperSave, AddFromStreamRewindsTheStreamAndSavesAtOnce) {
  TMemoryStream source;
  const std::string text = "from a stream";
  // Without a rewind the item would be read from the end and come out empty instead of with its 13
  // bytes.
  source.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));  // position at the end
  TSvZipper z;
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("out.zip"));
  z.AddFromStream(u"s.txt", &source);
  // Checked before CloseArchive, which would save too, so the file can only come from
  // AddFromStream itself.
  EXPECT_GT(fs::file_size(dir.Host("out.zip")), 0u);
  z.CloseArchive();
  TSvCustomZipBrowser b;
  b.OpenArchive(dir.Engine("out.zip"));
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(b.Items(0)->FileName(), u"s.txt");
  EXPECT_EQ(b.Items(0)->UncompressedSize(), static_cast<int64_t>(text.size()));
}

TEST_F(ZipperSave, StreamInsertionWithoutAStreamIsAnItemFailure) {
  TSvZipper z;
  // Starts at -1 so that the expected 0 proves that the handler was called.
  int32_t failedCode = -1;
  z.OnProcessItemFailure = [&](TObject*, TSvArchiveItem*, TSvProcessType, TSvErrorClass,
                               int32_t code) { failedCode = code; };
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("out.zip"));
  z.AddFromStream(u"s.txt", nullptr);
  EXPECT_EQ(failedCode, 0);
  EXPECT_EQ(z.Count(), 0);
}

TEST_F(ZipperSave, FailedSaveOfTheOldArchivePropagatesAndKeepsItAttached) {
  dir.Dir("gone");
  TSvZipper z;
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("gone/out.zip"));
  z.AddFiles(u"a.txt", 0);
  // Kept only to compare identity later; the zipper still holds the archive.
  TSvArchive* old = z.Archive();
  // The folder of the archive disappears, so the save cannot write the target any more.
  fs::remove_all(dir.Host("gone"));
  // Switching names saves the old archive first, and that failure reaches the caller. Afterwards
  // FileName() already gives the new name while Archive() is still the old object, so the two
  // disagree until the caller deals with it.
  EXPECT_ANY_THROW(z.SetFileName(dir.Engine("next.zip")));
  EXPECT_EQ(z.Archive(), old);
  EXPECT_EQ(z.FileName(), dir.Engine("next.zip"));
  EXPECT_FALSE(fs::exists(dir.Host("next.zip")));
}

TEST_F(ZipperSave, BrowserIgnoresAFailedSaveWhenItLeavesAnArchive) {
  dir.Dir("gone");
  {
    TSvZipper z;
    z.SetBaseDirectory(dir.Engine("in"));
    z.SetFileName(dir.Engine("gone/out.zip"));
    z.AddFiles(u"a.txt", 0);
    // Writes a real archive while the folder still exists, giving the browser below something to
    // open.
    z.CloseArchive();
  }
  TSvCustomZipBrowser b;
  b.OpenArchive(dir.Engine("gone/out.zip"));
  ASSERT_NE(b.Archive(), nullptr);
  // The change is made on the archive object directly, since the browser itself is meant for
  // reading.
  b.Archive()->SetBaseDirectory(dir.Engine("in"));
  b.Archive()->AddFiles(u"b.txt", 0);  // a pending change the browser will try to save
  fs::remove_all(dir.Host("gone"));
  // The opposite of the zipper's SetFileName above: the browser swallows the failed save and lets
  // go of the archive, so the pending b.txt is lost without an exception.
  EXPECT_NO_THROW(b.CloseArchive());
  EXPECT_EQ(b.Archive(), nullptr);
}

}  // namespace
