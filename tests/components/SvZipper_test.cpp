// The zipper: its defaults, the creation rules of the file-name setter with their failure
// behaviour, the settings it hands to the archive, and the operations that need an archive.
#include "components/SvZipper.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "ComponentTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Exceptions.h"
#include "platform/FileState.h"
#include "platform/Text.h"

namespace {

using namespace component_test;

TEST(Zipper, StartsWithTheDocumentedDefaults) {
  TSvZipper z;
  EXPECT_EQ(z.CompressionMethodToUse(), smBestMethod);
  EXPECT_EQ(z.DeflationOption(), doNormal);
  EXPECT_EQ(z.Threads(), 0u) << "one thread per core";
  EXPECT_EQ(z.StoreOptions(), (TSvStoreOptions{soStripDrive, soRemoveDots}));
  EXPECT_FALSE(z.AutoSave());
  EXPECT_FALSE(z.DOSMode());
  EXPECT_EQ(z.ArchiveType(), atUnknown);
  EXPECT_FALSE(z.ForceType());
  EXPECT_TRUE(z.LogFile().empty());
  EXPECT_FALSE(z.Logging());
  EXPECT_EQ(z.SpanningThreshold(), 0);
  EXPECT_TRUE(z.FileName().empty());
  EXPECT_TRUE(z.Password().empty());
  EXPECT_TRUE(z.BaseDirectory().empty());
  EXPECT_TRUE(z.TempDirectory().empty());
  EXPECT_FALSE(z.TarAutoHandle());
  EXPECT_EQ(z.Archive(), nullptr);
  EXPECT_EQ(z.Stream(), nullptr);
  EXPECT_EQ(z.Count(), 0);
  EXPECT_EQ(z.Status(), asInvalid);
  EXPECT_EQ(z.Version(), u"5.0");
  // The setter accepts a value but has no effect: after writing 9.9 the version still reads 5.0.
  z.SetVersion(u"9.9");
  EXPECT_EQ(z.Version(), u"5.0");
}

TEST(Zipper, OperationsWithoutArchiveRaiseNoArchiveAndSaveDoesNothing) {
  TSvZipper z;
  // Each row pairs a name for the failure message with a closure over the same detached z. Some
  // rows pass a null stream or item, so the missing archive has to be noticed before such an
  // argument matters.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"AddFiles", [&] { z.AddFiles(u"*.*", 0); }},
      {"AddFilesEx", [&] { z.AddFilesEx(u"*.*", u"", 0); }},
      {"AddFromStream", [&] { z.AddFromStream(u"a", nullptr); }},
      {"DeleteAt", [&] { z.DeleteAt(0); }},
      {"DeleteFiles", [&] { z.DeleteFiles(u"*.*"); }},
      {"DeleteFilesEx", [&] { z.DeleteFilesEx(u"*.*", u""); }},
      {"DeleteTaggedItems", [&] { z.DeleteTaggedItems(); }},
      {"FreshenFiles", [&] { z.FreshenFiles(u"*.*"); }},
      {"FreshenFilesEx", [&] { z.FreshenFilesEx(u"*.*", u""); }},
      {"FreshenTaggedItems", [&] { z.FreshenTaggedItems(); }},
      {"Move", [&] { z.Move(nullptr, u"x"); }},
      {"Replace", [&] { z.Replace(nullptr); }},
      {"ClearTags", [&] { z.ClearTags(); }},
      {"TagItems", [&] { z.TagItems(u"*.*"); }},
      {"UnTagItems", [&] { z.UnTagItems(u"*.*"); }},
      {"Items", [&] { z.Items(0); }},
      {"ZipfileComment", [&] { z.SetZipfileComment("c"); }},
  };
  for (const auto& [name, op] : operations) EXPECT_THROW(op(), ESvNoArchive) << name;
  EXPECT_NO_THROW(z.Save());
  EXPECT_NO_THROW(z.CloseArchive());
  EXPECT_EQ(z.FindFile(u"a"), -1);
  EXPECT_EQ(z.FindItem(nullptr), -1);
  EXPECT_TRUE(z.ZipfileComment().empty());
}

// Googletest builds a new fixture object for each test, so each has its own TempFolder and names
// such as a.zip can recur. The tests pass dir.Engine(...) to the component as UTF-16 names and use
// dir.Host(...) to look at the same files directly.
class ZipperFile : public ::testing::Test {
 protected:
  TempFolder dir;
};

TEST_F(ZipperFile, NewZipNameStartsAnArchiveThatReachesTheDiskOnlyWhenSaved) {
  dir.Dir("base");
  dir.Dir("tmp");
  TSvZipper z;
  int changes = 0;
  z.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &z);
    ++changes;
  };
  z.SetTempDirectory(dir.Engine("tmp"));
  // The trailing backslash makes normalisation visible: it is still there while detached and gone
  // once SetFileName has passed the directory to an archive.
  z.SetBaseDirectory(dir.Engine("base") + u"\\");
  EXPECT_EQ(z.BaseDirectory(), dir.Engine("base") + u"\\");  // kept as given while detached
  z.SetPassword("secret-pass");
  z.SetAutoSave(false);
  z.SetDOSMode(false);
  z.SetCompressionMethodToUse(smStored);
  z.SetDeflationOption(doFast);
  z.SetThreads(3);
  z.SetStoreOptions({soStripDrive, soStripPath});
  // SetFileName creates the archive and hands it what has been set so far, so the settings have to
  // come first for this test to prove the transfer. No file has this name yet, hence a new archive
  // and nothing on disk.
  z.SetFileName(dir.Engine("new.zip"));

  EXPECT_FALSE(fs::exists(dir.Host("new.zip")));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(z.ArchiveType(), atZip);
  EXPECT_EQ(z.Status(), asIdle);
  EXPECT_EQ(z.Count(), 0);
  ASSERT_NE(z.ZipArchive(), nullptr);
  const TSvZipArchive& a = *z.ZipArchive();
  EXPECT_EQ(z.BaseDirectory(), dir.Engine("base"));  // normalised by the archive
  EXPECT_EQ(a.BaseDirectory(), dir.Engine("base"));
  EXPECT_EQ(a.TempDirectory(), dir.Engine("tmp"));
  EXPECT_EQ(a.Password(), "secret-pass");
  EXPECT_EQ(a.CompressionMethodToUse(), smStored);
  EXPECT_EQ(a.DeflationOption(), doFast);
  EXPECT_EQ(a.Threads(), 3u);
  EXPECT_EQ(a.StoreOptions(), (TSvStoreOptions{soStripDrive, soStripPath}));
  EXPECT_FALSE(a.AutoSave());
  EXPECT_FALSE(a.DOSMode());
  EXPECT_TRUE(static_cast<bool>(a.InsertHelper));
  EXPECT_TRUE(static_cast<bool>(a.InsertFromStreamHelper));
  EXPECT_EQ(z.Stream(), nullptr);
}

TEST_F(ZipperFile, SettingsChangedWhileAttachedReachTheArchiveAtOnce) {
  TSvZipper z;
  z.SetFileName(dir.Engine("a.zip"));
  ASSERT_NE(z.ZipArchive(), nullptr);
  const TSvZipArchive& a = *z.ZipArchive();
  z.SetPassword("later");
  z.SetCompressionMethodToUse(smDeflated);
  z.SetDeflationOption(doMaximum);
  z.SetThreads(1);
  EXPECT_EQ(a.Threads(), 1u);
  z.SetStoreOptions({soRecurse});
  z.SetAutoSave(true);
  EXPECT_TRUE(a.AutoSave());
  z.SetDOSMode(true);
  z.SetTempDirectory(dir.Engine());
  z.SetSpanningThreshold(123);
  z.SetBaseDirectory(dir.Engine() + u"\\");
  bool imageAsked = false, blankAsked = false;
  z.SetOnRequestImage([&](TObject*, int32_t, std::u16string&, bool&) { imageAsked = true; });
  z.SetOnRequestBlankDisk([&](TObject*, bool&) { blankAsked = true; });
  z.SetAutoSave(false);
  EXPECT_FALSE(a.AutoSave());
  EXPECT_EQ(a.Password(), "later");
  EXPECT_EQ(a.CompressionMethodToUse(), smDeflated);
  EXPECT_EQ(a.DeflationOption(), doMaximum);
  EXPECT_EQ(a.StoreOptions(), TSvStoreOptions{soRecurse});
  EXPECT_TRUE(a.DOSMode());
  EXPECT_EQ(a.TempDirectory(), dir.Engine());
  EXPECT_EQ(a.SpanningThreshold(), 123);
  EXPECT_EQ(z.BaseDirectory(), dir.Engine());
  std::u16string name;
  bool abort = false;
  // The archive's events are called by hand, with a null sender; the flags turn true only if the
  // handlers given to the zipper after attaching were passed on to the archive.
  a.OnRequestImage(nullptr, 1, name, abort);
  a.OnRequestBlankDisk(nullptr, abort);
  EXPECT_TRUE(imageAsked);
  EXPECT_TRUE(blankAsked);
  // A base directory the archive refuses keeps the component's previous value.
  EXPECT_THROW(z.SetBaseDirectory(dir.Engine("missing")), ESvNoSuchDirectory);
  EXPECT_EQ(z.BaseDirectory(), dir.Engine());
}

TEST_F(ZipperFile, LogFileTurnsLoggingOnAndOff) {
  TSvZipper z;
  z.SetLogFile(dir.Engine("log.txt"));
  EXPECT_TRUE(z.Logging());
  z.SetLogFile(u"");
  EXPECT_FALSE(z.Logging());
}

// Elsewhere a trailing backslash is stripped when the archive takes the directory. Stripping this
// one would leave an empty string, so the root is the exception to that rule.
TEST_F(ZipperFile, RootBaseDirectoryKeepsItsBackslash) {
  TSvZipper z;
  z.SetBaseDirectory(u"\\");
  z.SetFileName(dir.Engine("a.zip"));
  EXPECT_EQ(z.BaseDirectory(), u"\\");
}

TEST_F(ZipperFile, MissingBaseDirectoryIsAcceptedUntilTheArchiveChecksIt) {
  TSvZipper z;
  z.SetBaseDirectory(dir.Engine("missing"));
  EXPECT_EQ(z.BaseDirectory(), dir.Engine("missing"));
  // The archive checks the base directory when it is handed over, so the exception comes from
  // SetFileName, not from the setter that took the bad value, and the archive and file name are
  // already in place by then.
  EXPECT_THROW(z.SetFileName(dir.Engine("a.zip")), ESvNoSuchDirectory);
  // The new archive stays attached (nothing is on disk); the type was not recorded.
  EXPECT_FALSE(fs::exists(dir.Host("a.zip")));
  EXPECT_NE(z.Archive(), nullptr);
  EXPECT_EQ(z.ArchiveType(), atUnknown);
  EXPECT_EQ(z.FileName(), dir.Engine("a.zip"));
}

class ZipperUnhandledName : public ZipperFile, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZipperUnhandledName, RaisesAndCreatesNothing) {
  TSvZipper z;
  z.SetArchiveType(atGzip);  // the previous value, kept after the failure
  const std::u16string name = dir.Engine(GetParam());
  // ForceType is still false, so the atGzip set above does not decide; the name does, and it fails
  // before an archive is attached. The rejected name is nevertheless kept and can be read back
  // through FileName.
  EXPECT_THROW(z.SetFileName(name), ESvUnhandledType);
  EXPECT_FALSE(fs::exists(dir.Host(GetParam())));
  EXPECT_EQ(z.Archive(), nullptr);
  EXPECT_EQ(z.FileName(), name);
  EXPECT_EQ(z.ArchiveType(), atGzip);
}

// The list mixes unknown extensions, a missing one, and tar, gzip and bzip2 names, which are
// refused for creation too. a.zip.bak shows that .zip in the middle of a name does not count.
INSTANTIATE_TEST_SUITE_P(Names, ZipperUnhandledName,
                         ::testing::Values("a.exe", "a.cab", "a.txt", "noext", "a.zip.bak", "a.tar",
                                           "a.tar.gz", "a.tgz", "a.bz2", "a.tbz"));

TEST_F(ZipperFile, ForcedTypeDecidesInsteadOfTheExtension) {
  TSvZipper z;
  z.SetArchiveType(atZip);
  z.SetForceType(true);
  // The extension .bin does not suggest zip, so getting a zip archive proves the forced type was
  // used.
  z.SetFileName(dir.Engine("archive.bin"));
  EXPECT_NE(z.ZipArchive(), nullptr);

  // The reverse case: .zip would normally start an archive, but the forced atSpannedZip wins and
  // cannot be created, so nothing may appear on disk.
  TSvZipper spanned;
  spanned.SetArchiveType(atSpannedZip);
  spanned.SetForceType(true);
  EXPECT_THROW(spanned.SetFileName(dir.Engine("span.zip")), ESvUnhandledType);
  EXPECT_FALSE(fs::exists(dir.Host("span.zip")));
}

// For a file that already exists the extension is not enough: the content must be an archive too.
// A .zip name with no file behind it is accepted, as the tests above show.
TEST_F(ZipperFile, ExistingFileThatIsNotZipIsUnhandledAndLeftAlone) {
  dir.File("text.zip", "just some text, no archive here");
  TSvZipper z;
  EXPECT_THROW(z.SetFileName(dir.Engine("text.zip")), ESvUnhandledType);
  EXPECT_EQ(z.Archive(), nullptr);
  EXPECT_EQ(ReadAll(dir.Host("text.zip")), "just some text, no archive here");
}

// The file is created by the save, so a name in a folder that does not exist fails there,
// with the file's name in the message.
TEST_F(ZipperFile, FileThatCannotBeCreatedFailsTheSave) {
  dir.File("in/a.txt", "alpha");
  TSvZipper z;
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("no-such-folder\\a.zip"));
  z.AddFiles(u"a.txt", 0);
  try {
    z.Save();
    // Without this line a save that raised nothing would bypass the catch block and its check
    // without being reported.
    ADD_FAILURE() << "saved";
  } catch (const EFCreateError& e) {
    // The name was given with a backslash but is searched for with a forward slash: the message
    // carries the converted path.
    EXPECT_NE(std::string(e.what()).find("no-such-folder/a.zip"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir.Host("no-such-folder")));
}

TEST_F(ZipperFile, FreeingAfterAddFilesWithoutSaveLeavesNoFile) {
  dir.File("in/a.txt", "alpha");
  {
    // The inner scope destroys the zipper with one item pending. AutoSave is left at its default
    // of false, so destruction must drop the change instead of writing it.
    TSvZipper z;
    z.SetBaseDirectory(dir.Engine("in"));
    z.SetFileName(dir.Engine("out.zip"));
    z.AddFiles(u"a.txt", 0);
    EXPECT_EQ(z.Count(), 1);
  }
  EXPECT_FALSE(fs::exists(dir.Host("out.zip")));
}

// ReplaceExisting: the file at the name (an archive, or anything else) is neither opened nor
// deleted; a new, empty archive replaces it when saved, and not before.
TEST_F(ZipperFile, ReplaceExistingStartsANewArchiveOverTheOldFile) {
  dir.File("in/old.txt", "old");
  dir.File("in/new.txt", "new");
  {
    TSvZipper z;
    z.SetBaseDirectory(dir.Engine("in"));
    z.SetFileName(dir.Engine("out.zip"));
    z.AddFiles(u"old.txt", 0);
    z.Save();
  }
  dir.File("text.zip", "no archive at all");
  for (const char* name : {"out.zip", "text.zip"}) {
    const std::string before = ReadAll(dir.Host(name));
    TSvZipper z;
    z.SetBaseDirectory(dir.Engine("in"));
    // Set before the name, because SetFileName is what decides between opening and starting anew.
    // For text.zip it makes the difference between ESvUnhandledType, as in the earlier test with
    // such a file, and success.
    z.SetReplaceExisting(true);
    z.SetFileName(dir.Engine(name));
    EXPECT_EQ(z.Count(), 0) << name;
    z.AddFiles(u"new.txt", 0);
    EXPECT_EQ(ReadAll(dir.Host(name)), before);
    z.Save();
    z.CloseArchive();
    // A separate reader checks the result from disk. One entry named new.txt means that old.txt
    // did not survive in out.zip and that the text in text.zip gave way to a readable archive.
    TSvCustomZipBrowser b;
    b.OpenArchive(dir.Engine(name));
    ASSERT_EQ(b.Count(), 1) << name;
    EXPECT_EQ(b.Items(0)->FileName(), u"new.txt");
  }
}

// A new archive that none of its items reached (each file vanished between adding and
// saving) is not delivered: the file it would replace stays, a new name stays free, and the
// zipper holds no item afterwards. It replaced the old file with an empty archive.
TEST_F(ZipperFile, SaveThatEveryItemFailsWritesNothing) {
  dir.File("out.zip", "the old archive");
  for (const char* name : {"out.zip", "new.zip"}) {
    SCOPED_TRACE(name);
    dir.File("in/a.txt", "alpha");
    dir.File("in/b.txt", "beta");
    TSvZipper z;
    int failures = 0;
    z.OnProcessItemFailure = [&](TObject*, TSvArchiveItem*, TSvProcessType, TSvErrorClass,
                                 int32_t) { ++failures; };
    z.SetBaseDirectory(dir.Engine("in"));
    z.SetReplaceExisting(true);
    z.SetFileName(dir.Engine(name));
    z.AddFiles(u"*.*", 0);
    ASSERT_EQ(z.Count(), 2);
    fs::remove(dir.Host("in/a.txt"));
    fs::remove(dir.Host("in/b.txt"));
    z.Save();
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(z.Count(), 0);
    z.CloseArchive();
    EXPECT_EQ(ReadAll(dir.Host("out.zip")), "the old archive");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Host())) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"in", "out.zip"}));
  }
}

// With the target noted as it was when the run began: a name noted free that another run
// takes before FileName is set is not opened and added to, and the save fails without touching
// it; a noted file is replaced while it is unchanged.
TEST_F(ZipperFile, ExpectedTargetIsTheOnlyThingReplaced) {
  dir.File("in/a.txt", "alpha");
  const TNameState free = NameStateOf(dir.Engine("out.zip"));
  ASSERT_FALSE(free.Exists);
  {
    TSvZipper other;
    other.SetBaseDirectory(dir.Engine("in"));
    other.SetFileName(dir.Engine("out.zip"));
    other.AddFiles(u"a.txt", 0);
    other.Save();
  }
  const std::string others = ReadAll(dir.Host("out.zip"));
  {
    TSvZipper z;
    z.SetBaseDirectory(dir.Engine("in"));
    z.SetExpectedTarget(free);
    z.SetFileName(dir.Engine("out.zip"));
    EXPECT_EQ(z.Count(), 0);  // another run's archive is not added to
    z.AddFiles(u"a.txt", 0);
    try {
      z.Save();
      ADD_FAILURE() << "delivered over another run's archive";
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find("appeared meanwhile"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadAll(dir.Host("out.zip")), others);
  const TNameState noted = NameStateOf(dir.Engine("out.zip"));
  {
    TSvZipper z;
    z.SetBaseDirectory(dir.Engine("in"));
    z.SetReplaceExisting(true);
    z.SetExpectedTarget(noted);
    z.SetFileName(dir.Engine("out.zip"));
    z.AddFiles(u"a.txt", 0);
    z.Save();
  }
  EXPECT_NE(NameStateOf(dir.Engine("out.zip")).State.Identity, noted.State.Identity);
}

TEST_F(ZipperFile, AddingRelaysConfirmationAndDuplicatesWithTheZipperAsSender) {
  dir.File("in/a.txt", "alpha");
  dir.File("in/b.txt", "beta");
  dir.File("in/skip.txt", "gamma");
  TSvZipper z;
  auto itemMeter = std::make_shared<TRecordingMeter>();
  z.SetItemProgressMeter(itemMeter);
  std::vector<std::u16string> confirmed;
  z.OnConfirmProcessItem = [&](TObject* sender, TSvArchiveItem* item, TSvProcessType type,
                               bool& confirm) {
    EXPECT_EQ(sender, &z);
    EXPECT_EQ(type, ptAdd);
    EXPECT_TRUE(confirm);  // the relay starts from "yes"
    confirmed.push_back(item->FileName());
    confirm = item->FileName() != u"skip.txt";
  };
  std::vector<std::pair<std::u16string, int32_t>> failures;
  z.OnProcessItemFailure = [&](TObject* sender, TSvArchiveItem* item, TSvProcessType type,
                               TSvErrorClass errorClass, int32_t code) {
    EXPECT_EQ(sender, &z);
    EXPECT_EQ(type, ptAdd);
    EXPECT_EQ(errorClass, ecArchiveError);
    failures.emplace_back(item->FileName(), code);
  };
  int changes = 0;
  z.OnChange = [&](TObject*) { ++changes; };
  z.SetBaseDirectory(dir.Engine("in"));
  z.SetFileName(dir.Engine("out.zip"));
  const int resetsAfterOpen = itemMeter->Resets;
  EXPECT_GE(resetsAfterOpen, 1);  // ConfigureArchive resets the meters
  z.AddFiles(u"*.txt", 0);
  // Adds a name that is already present. It goes to OnProcessItemFailure and not to the
  // confirmation, so confirmed stays at the three names of the first call (a, b, skip) while Count
  // stays at 2.
  z.AddFiles(u"a.txt", 0);
  EXPECT_EQ(z.Count(), 2);
  EXPECT_EQ(confirmed.size(), 3u);
  EXPECT_EQ(itemMeter->Resets - resetsAfterOpen, 3);  // once per confirmation
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], (std::pair<std::u16string, int32_t>{u"a.txt", 7}));
  // The sum is 1 + 2: the second AddFiles raises OnChange although its one candidate was a
  // duplicate.
  EXPECT_EQ(changes, 3);  // the file name and each AddFiles
  EXPECT_NE(z.FindFile(u"b.txt"), -1);
  EXPECT_EQ(z.Items(z.FindFile(u"b.txt"))->FileName(), u"b.txt");
}

TEST_F(ZipperFile, MetersAreHeldWeakly) {
  TSvZipper z;
  z.SetFileName(dir.Engine("a.zip"));
  auto meter = std::make_shared<TRecordingMeter>();
  z.SetArchiveProgressMeter(meter);
  z.SetArchiveSaveProgressMeter(meter);
  // Starts as true so that the false checked below proves the handler wrote to it.
  bool abort = true;
  z.ZipArchive()->OnArchiveProgress(z.ZipArchive(), 30, abort);
  EXPECT_EQ(meter->Shown, std::vector<uint8_t>{30});
  EXPECT_FALSE(abort);
  // The test holds the last strong reference, so this destroys the meter. The getters then return
  // null, and late progress calls must pass without touching it.
  meter.reset();  // the owner destroys its meter: the component stops showing to it
  EXPECT_EQ(z.ArchiveProgressMeter(), nullptr);
  EXPECT_EQ(z.ArchiveSaveProgressMeter(), nullptr);
  EXPECT_NO_THROW(z.ZipArchive()->OnArchiveProgress(z.ZipArchive(), 60, abort));
  EXPECT_NO_THROW(z.ZipArchive()->OnArchiveSaveProgress(z.ZipArchive(), 60, abort));
}

TEST_F(ZipperFile, ArchiveTypeCanBeWrittenWhileIdle) {
  TSvZipper z;
  z.SetFileName(dir.Engine("a.zip"));
  z.SetArchiveType(atTar);
  EXPECT_EQ(z.ArchiveType(), atTar);
}

}  // namespace
