// The archive base: adding by mask against a base directory, stored names, duplicates,
// pending actions, saving and loading, events with their defaults, progress and logging.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "SvArcTypTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Exceptions.h"

namespace {

using namespace svtest;

// The folder of the worked example: a base directory with a report, a photo folder holding
// plain, hidden and nested files, and a file outside the base directory.
class SvArchiveAdd : public testing::Test {
 protected:
  // The files must exist before SetBaseDirectory runs, because the setter refuses a folder that is
  // missing. soRecurse is left out, so photos/sub/c.jpg stays out of a photos mask unless a test
  // asks for recursion. Failures go to archive.failures, where a test can count them.
  SvArchiveAdd() {
    tmp.File("data/report.txt", "report");
    tmp.File("data/photos/a.jpg");
    tmp.File("data/photos/b.jpg");
    tmp.File("data/photos/.hidden.jpg");
    tmp.File("data/photos/sub/c.jpg");
    tmp.File("data/.secret");
    tmp.File("other/x.txt");
    archive.SetBaseDirectory(Eng(tmp.Path() / "data"));
    archive.SetStoreOptions({soStripDrive, soRemoveDots});
    archive.RecordFailures();
  }

  // The order of these members matters: the archive holds a pointer to stream, and members are
  // destroyed in reverse order, so the archive goes first while its stream and its folder still
  // exist.
  TTempFolder tmp;
  TMemoryStream stream;
  TTestArchive archive{&stream, u""};
};

TEST_F(SvArchiveAdd, WorkedExampleGivesTheDiskAndStoredNames) {
  const std::u16string base = Eng(tmp.Path() / "data");
  archive.AddFiles(u"report.txt", 0);
  archive.AddFiles(u"photos\\*.*", 0);
  const std::u16string outside = Eng(tmp.Path() / "other" / "x.txt");
  archive.AddFiles(outside, 0);
  archive.AddFiles(u".secret", 0);  // hidden: adds nothing, raises nothing

  ASSERT_EQ(archive.Count(), 4);
  EXPECT_EQ(archive.Items(0)->DiskFileName(), base + u"\\report.txt");
  EXPECT_EQ(archive.Items(0)->FileName(), u"report.txt");
  // The folder may list its files in any order, so items 1 and 2 are compared as a sorted pair.
  // Items 0 and 3 come from masks that name one file, so their indexes are fixed by the order of
  // the calls.
  std::vector<std::u16string> photos = {archive.Items(1)->FileName(), archive.Items(2)->FileName()};
  std::sort(photos.begin(), photos.end());
  EXPECT_EQ(photos, (std::vector<std::u16string>{u"photos/a.jpg", u"photos/b.jpg"}));
  // The index is looked up rather than assumed, since a.jpg may be item 1 or item 2.
  const int photo = archive.FindFile(u"photos/a.jpg");
  ASSERT_GE(photo, 0);
  EXPECT_EQ(archive.Items(photo)->DiskFileName(), base + u"\\photos\\a.jpg");
  // Outside the base directory: the full path, stored without its leading "\".
  EXPECT_EQ(archive.Items(3)->DiskFileName(), outside);
  EXPECT_EQ(archive.Items(3)->FileName(), ToForwardSlashes(outside.substr(1)));
  for (int i = 0; i < archive.Count(); ++i) EXPECT_EQ(archive.Items(i)->Action(), aaAdd);
  EXPECT_TRUE(archive.IsDirty());
  EXPECT_TRUE(archive.failures.empty());
  EXPECT_EQ(archive.writes, 0);  // AutoSave is off
}

TEST_F(SvArchiveAdd, ForwardSlashMaskAndRecursion) {
  // The set is given whole, so the fixture's two options are repeated beside soRecurse. The mask
  // then applies in sub as well, which brings in c.jpg, while .hidden.jpg matches the pattern but
  // stays out because the attribute argument is 0.
  archive.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
  archive.AddFiles(u"photos/*.jpg", 0);
  std::vector<std::u16string> names = archive.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::u16string>{u"photos/a.jpg", u"photos/b.jpg", u"photos/sub/c.jpg"}));
}

TEST_F(SvArchiveAdd, HiddenFilesComeWithTheHiddenAttribute) {
  archive.AddFiles(u"photos\\*.*", faHidden);
  // faHidden widens the choice instead of narrowing it: the three items are a.jpg, b.jpg and
  // .hidden.jpg. The file in sub is absent because recursion is off.
  EXPECT_EQ(archive.Count(), 3);
  EXPECT_GE(archive.FindFile(u"photos/.hidden.jpg"), 0);
}

TEST_F(SvArchiveAdd, FolderOfOnlySubfoldersAddsNothing) {
  tmp.Dir("data/tree/one");
  tmp.Dir("data/tree/two");
  // The mask meets only the folders one and two. Neither may turn into an item, and neither may be
  // reported as a failure.
  archive.AddFiles(u"tree\\*.*", 0);
  EXPECT_EQ(archive.Count(), 0);
  EXPECT_TRUE(archive.failures.empty());
}

// A listed path is a name, not a mask list: ";" does not split it, blanks at its ends stay,
// and "*" or "?" in a file's name (a POSIX host allows them) match only themselves. Each name
// has a decoy that the same text as a mask would add instead.
TEST_F(SvArchiveAdd, ListedPathsAreTakenAsTheyAre) {
#ifndef _WIN32
  // Read as masks, "star*.txt" would also add starlet.txt, "q?.txt" would add qx.txt, and a
  // trimmed " lead.txt" would find lead.txt instead. An extra or a wrong name in the result
  // therefore shows which text was interpreted.
  for (const char* name : {"a;b.txt", "a", "b.txt", " lead.txt", "lead.txt", "trail.txt ",
                           "trail.txt", "star*.txt", "starlet.txt", "q?.txt", "qx.txt"})
    tmp.File(std::string("data/odd/") + name);
  // Split at the ";", the path "x;y\*.*" would end in the mask "y\*.*" and bring in y/decoy.txt.
  tmp.File("data/x;y/inside.txt");
  tmp.File("data/y/decoy.txt");
  // The last path ends in "*.*", which here does stand for the files of its folder, as the
  // expected x;y/inside.txt shows. The folder part before it is still taken literally.
  for (const char16_t* path : {u"odd\\a;b.txt", u"odd\\ lead.txt", u"odd\\trail.txt ",
                               u"odd\\star*.txt", u"odd\\q?.txt", u"x;y\\*.*"})
    archive.AddListedPath(path, 0);
  // No sorting is needed: each call adds exactly one item, so the names follow the order of the
  // calls.
  EXPECT_EQ(archive.Names(),
            (std::vector<std::u16string>{u"odd/a;b.txt", u"odd/ lead.txt", u"odd/trail.txt ",
                                         u"odd/star*.txt", u"odd/q?.txt", u"x;y/inside.txt"}));
  EXPECT_TRUE(archive.failures.empty());
#else
  GTEST_SKIP() << "Windows names hold no \"*\", \"?\" or trailing blanks";
#endif
}

TEST_F(SvArchiveAdd, MaskMatchingNothingIsQuiet) {
  // The three calls cover a wildcard without a match, a folder that does not exist and a plain
  // name that does not exist. All of them end without an exception and without a recorded failure,
  // unlike a base directory that is gone, which raises EInOutError.
  archive.AddFiles(u"nothing*.here", 0);
  archive.AddFiles(u"missing\\*.*", 0);
  archive.AddFiles(u"missing.txt", 0);
  EXPECT_EQ(archive.Count(), 0);
  EXPECT_TRUE(archive.failures.empty());
}

TEST_F(SvArchiveAdd, SameFileThroughTwoMasksIsReportedAsDuplicate) {
  archive.AddFiles(u"photos\\a.jpg", 0);
  // The second mask meets a.jpg again and then has b.jpg to add. The count of 2 with a single
  // failure shows that a duplicate is reported and skipped without ending the rest of the mask.
  archive.AddFiles(u"photos\\*.jpg", 0);
  EXPECT_EQ(archive.Count(), 2);
  ASSERT_EQ(archive.failures.size(), 1u);
  EXPECT_EQ(archive.failures[0].storedName, u"photos/a.jpg");
  EXPECT_EQ(archive.failures[0].processType, ptAdd);
  EXPECT_EQ(archive.failures[0].errorClass, ecArchiveError);
  EXPECT_EQ(archive.failures[0].errorCode, 7);
}

TEST_F(SvArchiveAdd, ExclusionMaskMatchesNamesWithoutRegardToCase) {
  // The exclusion carries the folder as well as the name. "A*.JPG" takes out a.jpg despite the
  // different case, b.jpg does not match it, and .hidden.jpg was never a candidate with attributes
  // 0.
  archive.AddFilesEx(u"photos\\*.*", u"photos\\A*.JPG", 0);
  EXPECT_EQ(archive.Names(), (std::vector<std::u16string>{u"photos/b.jpg"}));
}

TEST_F(SvArchiveAdd, EmptyBaseDirectoryUsesTheProcessDirectory) {
  // An empty base directory is resolved when files are added, not when it is set: the process
  // directory changes only after this call, and the item must still be found in the new one.
  archive.SetBaseDirectory(u"");
  const fs::path old = fs::current_path();
  fs::current_path(tmp.Path() / "data");
  archive.AddFiles(u"report.txt", 0);
  // The old directory comes back before the assertions, because a failing ASSERT returns from the
  // test and would leave the whole process inside a temporary folder.
  fs::current_path(old);
  ASSERT_EQ(archive.Count(), 1);
  EXPECT_EQ(archive.Items(0)->DiskFileName(), Eng(tmp.Path() / "data" / "report.txt"));
}

TEST_F(SvArchiveAdd, RelativeMaskNeverChangesTheProcessDirectory) {
  // The process directory is shared by every thread, so a relative mask has to be resolved by
  // building paths from the base directory, not by switching folders.
  const fs::path before = fs::current_path();
  archive.AddFiles(u"photos\\*.*", 0);
  EXPECT_EQ(fs::current_path(), before);
}

TEST_F(SvArchiveAdd, VanishedBaseDirectoryIsAnInputOutputError) {
  const fs::path gone = tmp.Dir("gone");
  // The folder must still exist here, as the setter checks it. Removing it afterwards leaves
  // AddFiles to discover the loss, and that error reaches the caller even though the fixture
  // records failures.
  archive.SetBaseDirectory(Eng(gone));
  fs::remove(gone);
  EXPECT_THROW(archive.AddFiles(u"*.*", 0), EInOutError);
}

TEST(SvArchiveAddSelf, WildMaskSkipsTheArchiveFile) {
  TTempFolder tmp;
  tmp.File("data/a.txt");
  tmp.File("data/out.zip");  // the archive's file, as a save leaves it
  // The link target is relative, so it resolves inside data and alias.zip leads to the same file
  // as out.zip.
  ASSERT_EQ(::symlink("out.zip", (tmp.Path() / "data" / "alias.zip").c_str()), 0);
  const std::u16string archiveName = Eng(tmp.Path() / "data" / "out.zip");
  TTestArchive archive(archiveName, fmCreate);
  archive.SetBaseDirectory(Eng(tmp.Path() / "data"));
  archive.AddFiles(u"*.*", 0);
  EXPECT_EQ(archive.Names(), (std::vector<std::u16string>{u"a.txt"}));
  // Reached through an absolute or "..\" mask, or under another name (the link), it is
  // skipped as well: it is recognised by its identity, not by a spelling of its path.
  archive.SetBaseDirectory(Eng(tmp.Path()));
  // Both out.zip and alias.zip match "*.zip", while a.txt does not. If either were taken for an
  // ordinary file, the count below would rise above 1.
  archive.AddFiles(Eng(tmp.Path() / "data") + u"\\*.zip", 0);
  // This base directory is the temporary folder again, spelled through "..", so neither the base
  // nor the mask matches the archive name as text.
  archive.SetBaseDirectory(Eng(tmp.Path() / "data" / ".."));
  archive.AddFiles(u"data\\..\\data\\*.zip", 0);
  EXPECT_EQ(archive.Count(), 1);
  // A mask without wildcards names it on purpose; only its exact archive name is held back.
  archive.SetBaseDirectory(Eng(tmp.Path() / "data"));
  archive.AddFiles(u"out.zip", 0);
  EXPECT_EQ(archive.Count(), 2);
}

TEST(SvArchiveThreads, TwoArchivesWithTheirOwnBaseDirectories) {
  TTempFolder tmp;
  for (int i = 0; i < 200; ++i) {
    tmp.File("left/l" + std::to_string(i) + ".txt");
    tmp.File("right/r" + std::to_string(i) + ".txt");
  }
  // The first round adds 200 items and the other four meet only duplicates, so the count stays at
  // 200 while both threads keep working for longer. A duplicate must not raise here: an exception
  // that leaves a thread's function ends the program.
  auto run = [&](const char* folder, std::vector<std::u16string>& disks) {
    TMemoryStream stream;
    TTestArchive archive(&stream, u"");
    archive.SetBaseDirectory(Eng(tmp.Path() / folder));
    for (int round = 0; round < 5; ++round) archive.AddFiles(u"*.txt", 0);
    for (int i = 0; i < archive.Count(); ++i) disks.push_back(archive.Items(i)->DiskFileName());
  };
  std::vector<std::u16string> left, right;
  // std::thread copies its arguments, so the result vectors are passed with std::ref. Each thread
  // fills only its own vector, and the test reads them only after both joins.
  std::thread a(run, "left", std::ref(left));
  std::thread b(run, "right", std::ref(right));
  a.join();
  b.join();
  ASSERT_EQ(left.size(), 200u);
  ASSERT_EQ(right.size(), 200u);
  // The two folders hold files with different first letters, so a path resolved against the other
  // archive's base directory would fail this search.
  for (const auto& d : left) EXPECT_NE(d.find(u"\\left\\l"), std::u16string::npos);
  for (const auto& d : right) EXPECT_NE(d.find(u"\\right\\r"), std::u16string::npos);
}

// ---- Stored names

struct TStoredCase {
  // One row: the options in force, the path as it is found, and the name the rule must give.
  TSvStoreOptions options;
  const char16_t* path;
  const char16_t* stored;
};

class SvArchiveStoredName : public testing::TestWithParam<TStoredCase> {};

TEST_P(SvArchiveStoredName, BaseRule) {
  TMemoryStream stream;
  TTestArchive archive(&stream, u"");
  archive.SetStoreOptions(GetParam().options);
  // The qualified call runs the base class's rule itself, even if TTestArchive overrides the
  // method. The result keeps its "\" separators, while the item names checked in the other tests
  // have "/".
  EXPECT_EQ(archive.TSvArchive::MakeStoredName(GetParam().path), GetParam().stored);
}

// With soStripDrive "C:\data\a.txt" first loses "C:" and then the leading "\", which goes even
// with no options set, as the third row shows. For a network path the server and the share
// together count as the drive, so "\\srv\share\dir\b.txt" becomes "dir\b.txt".
INSTANTIATE_TEST_SUITE_P(
    Cases, SvArchiveStoredName,
    testing::Values(TStoredCase{{soStripDrive}, u"C:\\data\\a.txt", u"data\\a.txt"},
                    TStoredCase{{soStripDrive}, u"\\\\srv\\share\\dir\\b.txt", u"dir\\b.txt"},
                    TStoredCase{{}, u"\\data\\a.txt", u"data\\a.txt"},
                    TStoredCase{{soRemoveDots}, u"..\\..\\c.txt", u"c.txt"},
                    TStoredCase{{soStripPath}, u"sub\\dir\\d.txt", u"d.txt"},
                    TStoredCase{{}, u"sub/e.txt", u"sub/e.txt"}));

// ---- Base directory

TEST(SvArchiveBase, BaseDirectorySetter) {
  TTempFolder tmp;
  TMemoryStream stream;
  TTestArchive archive(&stream, u"");
  const std::u16string dir = Eng(tmp.Path());
  // A trailing "\" is dropped, so the getter gives the same text whichever way the folder was
  // written.
  archive.SetBaseDirectory(dir + u"\\");
  EXPECT_EQ(archive.BaseDirectory(), dir);
  // The root is the exception to that trimming. Without its "\" it would be the empty string,
  // which means the process directory.
  archive.SetBaseDirectory(u"\\");
  EXPECT_EQ(archive.BaseDirectory(), u"\\");
  archive.SetBaseDirectory(dir);
  try {
    archive.SetBaseDirectory(dir + u"\\missing");
    FAIL() << "no error for a missing folder";
  } catch (const ESvNoSuchDirectory& e) {
    EXPECT_EQ(e.ErrorCode(), 15);
  }
  // The refused folder must not replace the value set before it, so the setter has to check first
  // and assign afterwards.
  EXPECT_EQ(archive.BaseDirectory(), dir);
  archive.SetBaseDirectory(u"");
  EXPECT_EQ(archive.BaseDirectory(), u"");
}

TEST(SvArchiveBase, ConstructionDefaults) {
  TTempFolder tmp;
  const std::u16string name = Eng(tmp.Path() / "new.arc");
  TTestArchive archive(name, fmCreate);
  EXPECT_EQ(archive.ArchiveName(), name);
  EXPECT_EQ(archive.Mode(), fmCreate);
  EXPECT_EQ(archive.Status(), asIdle);
  EXPECT_FALSE(archive.IsDirty());
  EXPECT_FALSE(archive.AutoSave());
  EXPECT_FALSE(archive.Logging());
  EXPECT_TRUE(archive.StoreOptions().Empty());
  EXPECT_TRUE(archive.ExtractOptions().Empty());
  EXPECT_FALSE(archive.SupportsEmptyFolders());
  EXPECT_EQ(archive.SpanningThreshold(), 0);
  EXPECT_EQ(archive.Count(), 0);
  // Construction assigns OnProgress itself. That is how deflate and inflate progress reach
  // OnArchiveItemProgress without any setup by the caller.
  EXPECT_TRUE(static_cast<bool>(archive.OnProgress));
  // The base directory starts as the program's own folder, without its trailing "\".
  const std::u16string exeDir = ExecutableDirectory();
  EXPECT_EQ(archive.BaseDirectory(), exeDir.substr(0, exeDir.size() - 1));
  // A new archive's file appears when a save delivers it, not before.
  EXPECT_FALSE(fs::exists(tmp.Path() / "new.arc"));
  EXPECT_EQ(archive.Stream(), nullptr);
}

TEST(SvArchiveBase, StreamConstructorDoesNotOwnTheStream) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  {
    // The name given with a stream does not have to be a file on disk; the archive only reports it
    // back. The stream stays the caller's, so leaving this block must not destroy it.
    TTestArchive archive(&stream, u"name.arc");
    EXPECT_EQ(archive.Stream(), &stream);
    EXPECT_EQ(archive.ArchiveName(), u"name.arc");
  }
  EXPECT_EQ(stream.Size(), 3);  // still usable
}

TEST(SvArchiveBase, MissingArchiveFileFailsToOpen) {
  TTempFolder tmp;
  // Opening for reading touches the file in the constructor, so a missing one fails there and no
  // archive object comes into being. With fmCreate the file is not needed until a save.
  EXPECT_THROW({ TTestArchive archive(Eng(tmp.Path() / "none.arc"), fmOpenRead); }, EFOpenError);
}

// ---- Saving and loading

class SvArchiveSave : public testing::Test {
 protected:
  SvArchiveSave() {
    tmp.File("a.txt");
    tmp.File("b.txt");
    archive.SetBaseDirectory(Eng(tmp.Path()));
    archive.RecordFailures();
    // The event is recorded before the answer is given, so a refused save would still leave
    // "confirm-save" in the list, only without a "save" after it.
    archive.OnConfirmSave = [this](TObject* sender, bool& confirm) {
      EXPECT_EQ(sender, &archive);
      events.push_back("confirm-save");
      confirm = allowSave;
    };
    archive.OnSave = [this](TObject*) { events.push_back("save"); };
    archive.OnLoad = [this](TObject*) { events.push_back("load"); };
    archive.OnConfirmProcessItem = [this](TObject*, TSvArchiveItem* item, TSvProcessType type,
                                          bool& confirm) {
      EXPECT_TRUE(confirm);  // the default handed to the handler
      // The process type is logged as its number: an add shows as 0, a delete as 1, and replacing
      // from a stream as 5. The expected strings in the tests below depend on these values.
      events.push_back("confirm " + std::to_string(type) + " " + U16ToUtf8(item->FileName()));
      confirm = allowItems;
    };
  }

  TTempFolder tmp;
  TMemoryStream stream;
  TTestArchive archive{&stream, u""};
  std::vector<std::string> events;
  bool allowSave = true;
  bool allowItems = true;
};

TEST_F(SvArchiveSave, EmptyArchiveIsWrittenEveryTime) {
  // Nothing is dirty here, yet both calls write. The check for pending changes spares only an
  // archive that has items, so an empty archive can still be saved as a file.
  archive.Save();
  archive.Save();
  EXPECT_EQ(archive.writes, 2);
  EXPECT_EQ(events, (std::vector<std::string>{"confirm-save", "save", "confirm-save", "save"}));
}

TEST_F(SvArchiveSave, CleanArchiveWithItemsIsNotWrittenAgain) {
  archive.AddFiles(u"a.txt", 0);
  archive.Save();
  EXPECT_FALSE(archive.IsDirty());
  // A successful save sets the item's action back to aaNone. With no action pending the archive
  // counts as clean, which is why the second Save leaves writes at 1.
  EXPECT_EQ(archive.Items(0)->Action(), aaNone);
  archive.Save();
  EXPECT_EQ(archive.writes, 1);
}

TEST_F(SvArchiveSave, RefusedSaveWritesNothing) {
  archive.AddFiles(u"a.txt", 0);
  allowSave = false;
  // A refusal ends the save quietly instead of raising. The pending add stays, so a later save can
  // still write it.
  archive.Save();
  EXPECT_EQ(archive.writes, 0);
  EXPECT_TRUE(archive.IsDirty());
}

TEST_F(SvArchiveSave, FailedWriteKeepsTheArchiveDirtyAndFiresNoSave) {
  archive.AddFiles(u"a.txt", 0);
  archive.failWrite = true;
  EXPECT_THROW(archive.Save(), EWriteError);
  EXPECT_TRUE(archive.IsDirty());
  // The confirmation has already been recorded when the write fails, so the test counts only the
  // "save" entries instead of expecting an empty list.
  EXPECT_EQ(std::count(events.begin(), events.end(), "save"), 0);
}

TEST_F(SvArchiveSave, AutoSaveFiresEventsInOrder) {
  archive.SetAutoSave(true);
  archive.AddFiles(u"*.txt", 0);
  // AutoSave writes after each file and not once per mask: two files give two writes and two
  // groups of three events.
  EXPECT_EQ(archive.writes, 2);
  // Each item is confirmed, then saved; the files come in the order the folder lists them.
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < 6; i += 3) {
    // rfind with position 0 can match only at the start of the string, so this tests for a prefix.
    // The file name after it is left open because the folder's order is not fixed.
    EXPECT_EQ(events[i].rfind("confirm 0 ", 0), 0u) << events[i];
    EXPECT_EQ(events[i + 1], "confirm-save");
    EXPECT_EQ(events[i + 2], "save");
  }
  EXPECT_FALSE(archive.IsDirty());
}

TEST_F(SvArchiveSave, RefusedItemIsNotAdded) {
  allowItems = false;
  // The handler's refusal is neither a failure nor a change: the item never enters the list, so
  // there is nothing to save.
  archive.AddFiles(u"*.txt", 0);
  EXPECT_EQ(archive.Count(), 0);
  EXPECT_FALSE(archive.IsDirty());
}

TEST_F(SvArchiveSave, InvalidArchiveRefusesWorkAndSavesNothing) {
  archive.AddFiles(u"a.txt", 0);
  archive.SetStatus(asInvalid);
  // Save on an invalid archive returns without an error, while the calls that would change its
  // items raise ESvNoArchive. The item added earlier can still be read through Items(0).
  archive.Save();
  EXPECT_EQ(archive.writes, 0);
  EXPECT_THROW(archive.AddFiles(u"b.txt", 0), ESvNoArchive);
  EXPECT_THROW(archive.DeleteAt(0), ESvNoArchive);
  EXPECT_THROW(archive.Move(archive.Items(0), u"c.txt"), ESvNoArchive);
}

TEST_F(SvArchiveSave, LoadDispatchesAndMakesTheArchiveUsable) {
  archive.stored = {u"x.txt", u"y.txt"};
  // Load must work from the invalid state, since it is what brings the archive back to asIdle. The
  // names in stored are what the test archive reads.
  archive.SetStatus(asInvalid);
  archive.Load();
  EXPECT_EQ(archive.reads, 1);
  EXPECT_EQ(archive.Status(), asIdle);
  EXPECT_EQ(archive.Names(), (std::vector<std::u16string>{u"x.txt", u"y.txt"}));
  EXPECT_EQ(events, (std::vector<std::string>{"load"}));
}

TEST_F(SvArchiveSave, FailedLoadStillFiresLoadAndPassesTheError) {
  archive.stored = {u"x.txt"};
  archive.failRead = true;
  EXPECT_THROW(archive.Load(), Exception);
  // OnLoad has to fire even when reading raises, and the exception must still reach the caller
  // afterwards.
  EXPECT_EQ(events, (std::vector<std::string>{"load"}));
  EXPECT_EQ(archive.Count(), 1);  // items read before the failure stay
}

TEST_F(SvArchiveSave, AddFromStreamSavesAtOnceWithTheStream) {
  TMemoryStream data;
  archive.AddFromStream(u"dir\\s.txt", &data);
  ASSERT_EQ(archive.Count(), 1);
  EXPECT_EQ(archive.Items(0)->FileName(), u"dir/s.txt");
  // AutoSave is off, so this write comes from AddFromStream itself. The caller's stream is only
  // lent for the call: the save sees it as InStream, and by the end that is null again.
  EXPECT_EQ(archive.writes, 1);
  EXPECT_EQ(archive.inStreamsSeen, (std::vector<TStream*>{&data}));
  EXPECT_EQ(archive.InStream(), nullptr);

  // The same stored name again (given with either separator) is a duplicate.
  archive.AddFromStream(u"dir/s.txt", &data);
  // The duplicate causes no save either. The counter goes from 1 to 2 only through the replacement
  // further down.
  EXPECT_EQ(archive.Count(), 1);
  ASSERT_EQ(archive.failures.size(), 1u);
  EXPECT_EQ(archive.failures[0].errorCode, 7);

  // With soReplace the existing item takes the new data.
  archive.SetStoreOptions({soReplace});
  // Clearing the list makes the confirmation of the replacement its first entry, so the check on
  // events.front() cannot pick up an older one.
  events.clear();
  archive.AddFromStream(u"dir\\s.txt", &data);
  EXPECT_EQ(archive.Count(), 1);
  EXPECT_EQ(archive.writes, 2);
  EXPECT_EQ(events.front(), "confirm 5 dir/s.txt");
}

// ---- Pending actions

class SvArchivePending : public SvArchiveSave {
 protected:
  // An archive holding five saved items a..e.
  void LoadFive() {
    // Items that come from a load have no pending action, so the first DeleteAt on one of them
    // only marks it and needs no save beforehand.
    archive.stored = {u"a.txt", u"b.txt", u"c.txt", u"d.txt", u"e.txt"};
    archive.Load();
    events.clear();
  }
};

TEST_F(SvArchivePending, DeleteMarksAndSavesPendingChangesFirst) {
  archive.AddFiles(u"a.txt", 0);
  // An item holds a single action, so aaDelete takes the place of aaAdd. Saving first gets the
  // added file written before its mark is overwritten. Marking alone removes nothing: the item
  // leaves the list with the next save.
  archive.DeleteAt(0);  // the pending add is saved first
  EXPECT_EQ(archive.writes, 1);
  EXPECT_EQ(archive.Items(0)->Action(), aaDelete);
  archive.Save();
  EXPECT_EQ(archive.Count(), 0);
}

TEST_F(SvArchivePending, DeletingAnItemAgainLetsTheSaveRemoveIt) {
  LoadFive();
  archive.DeleteAt(1);
  // The save inside this call removes b.txt and moves c.txt to index 1, so after it the index
  // passed in no longer names the item it was meant for.
  archive.DeleteAt(1);  // pending delete: saved (and freed) first, nothing more to do
  EXPECT_EQ(archive.Names(), (std::vector<std::u16string>{u"a.txt", u"c.txt", u"d.txt", u"e.txt"}));
}

TEST_F(SvArchivePending, DeleteFilesFollowsItemsWhenASaveShiftsThem) {
  LoadFive();
  // The stream may be null here because the test needs only a sixth item, f.txt at index 5, which
  // this call saves at once and leaves without a pending action.
  archive.AddFromStream(u"f.txt", nullptr);
  archive.DeleteAt(1);                 // b pending delete
  archive.Items(5)->SetAction(aaAdd);  // f pending again
  // The save removes b.txt from index 1 in the middle of the walk, so c to f each move down by one
  // and f goes from 5 to 4. A walk that trusted its old indexes would mark the wrong items or skip
  // one; all five that remain must end up marked.
  archive.DeleteFiles(u"*.txt");       // f's pending change saves, which removes b
  EXPECT_EQ(archive.Count(), 5);
  for (int i = 0; i < archive.Count(); ++i) EXPECT_EQ(archive.Items(i)->Action(), aaDelete);
  archive.Save();
  EXPECT_EQ(archive.Count(), 0);
}

TEST_F(SvArchivePending, DeleteByMaskWithExclusionAndTags) {
  LoadFive();
  // The blank after ";" is not part of the mask, so e.txt is excluded just as a.txt is.
  archive.DeleteFilesEx(u"*.txt", u"a.txt; e.txt");
  EXPECT_EQ(archive.Items(0)->Action(), aaNone);
  EXPECT_EQ(archive.Items(2)->Action(), aaDelete);
  EXPECT_EQ(archive.Items(4)->Action(), aaNone);
  // Confirmations come from the last index to the first.
  EXPECT_EQ(events,
            (std::vector<std::string>{"confirm 1 d.txt", "confirm 1 c.txt", "confirm 1 b.txt"}));
  archive.Save();
  // The save above removed b, c and d, which leaves a.txt at index 0 and e.txt at index 1. Taking
  // the tag off a.txt then leaves e.txt as the only one to be marked.
  archive.TagItems(u"a.txt;e.txt");
  archive.UnTagItems(u"a.txt");
  archive.DeleteTaggedItems();
  EXPECT_EQ(archive.Items(1)->Action(), aaDelete);
  EXPECT_EQ(archive.Items(0)->Action(), aaNone);
  archive.ClearTags();
  EXPECT_FALSE(archive.Items(1)->Tagged());
}

TEST_F(SvArchivePending, MoveRenamesRehashesAndRefusesDuplicates) {
  LoadFive();
  // The new name is normalised like an added one: the leading "\" goes and the separators become
  // "/". The list must be rehashed as well, or the lookups below would miss the new name.
  archive.Move(archive.Items(0), u"\\sub\\z.txt");
  EXPECT_EQ(archive.Items(0)->FileName(), u"sub/z.txt");
  EXPECT_EQ(archive.Items(0)->Action(), aaMove);
  EXPECT_EQ(archive.FindFile(u"SUB/Z.TXT"), 0);
  EXPECT_EQ(archive.FindFile(u"a.txt"), -1);

  // The name differs from c.txt only in case and that item is active, so the move is reported as a
  // duplicate and b.txt keeps its name.
  archive.Move(archive.Items(1), u"C.TXT");
  ASSERT_EQ(archive.failures.size(), 1u);
  EXPECT_EQ(archive.failures[0].processType, ptMove);
  EXPECT_EQ(archive.failures[0].errorCode, 7);
  EXPECT_EQ(archive.Items(1)->FileName(), u"b.txt");

  // Onto the name of an item pending deletion is allowed.
  archive.DeleteAt(3);
  archive.Move(archive.Items(2), u"d.txt");
  EXPECT_EQ(archive.failures.size(), 1u);
}

TEST_F(SvArchivePending, ReplaceAndFreshenFromTheBaseDirectory) {
  archive.stored = {u"a.txt", u"b.txt", u"gone.txt"};
  archive.Load();
  // b.txt on disk matches the item's size and DOS time: unchanged, so not freshened.
  TSvArchiveItem* b = archive.Items(1);
  TSvFileInfo info;
  ASSERT_TRUE(ReadFileInfo(Eng(tmp.Path() / "b.txt"), info));
  // The item keeps its time as DOS words, which count seconds in steps of two. The comparison with
  // the disk has to allow for that, or a file with an odd second would always look changed.
  b->SetLastModTimeAsDateTime(info.Time);
  b->SetUncompressedSize(1);
  archive.FreshenFiles(u"*.*");
  EXPECT_EQ(archive.Items(0)->Action(), aaFreshen);
  EXPECT_EQ(archive.Items(0)->DiskFileName(), Eng(tmp.Path() / "a.txt"));
  EXPECT_EQ(archive.Items(1)->Action(), aaNone);
  EXPECT_EQ(archive.Items(2)->Action(), aaNone);
  // The missing file is reported for its own item only, and a.txt is still freshened in the same
  // call.
  ASSERT_EQ(archive.failures.size(), 1u);  // gone.txt cannot be opened
  EXPECT_EQ(archive.failures[0].processType, ptFreshen);
  EXPECT_EQ(archive.failures[0].errorClass, ecFileOpenError);

  archive.Save();
  // Replace does not compare size or time: b.txt is unchanged on disk and freshening passed it
  // over, yet it is marked here.
  archive.Replace(archive.Items(1));
  EXPECT_EQ(archive.Items(1)->Action(), aaReplace);
}

TEST_F(SvArchivePending, AddWithFreshenOrReplaceUpdatesTheExistingItem) {
  archive.AddFiles(u"a.txt", 0);
  archive.Save();
  archive.SetStoreOptions({soReplace});
  // Without soReplace this second add would be a duplicate with code 7. With it, the existing item
  // is marked for replacement and no second item appears.
  archive.AddFiles(u"a.txt", 0);
  EXPECT_EQ(archive.Count(), 1);
  EXPECT_EQ(archive.Items(0)->Action(), aaReplace);
  EXPECT_TRUE(archive.failures.empty());
}

// ---- Events, progress and extraction

TEST(SvArchiveEvents, DefaultsWhenNoHandlerIsAssigned) {
  TMemoryStream stream;
  TTestArchive archive(&stream, u"");
  // Each flag starts as the opposite of the expected result, so a method that left it alone would
  // fail. The defaults are not to abort and to confirm.
  bool flag = true;
  archive.DoArchiveProgress(10, flag);
  EXPECT_FALSE(flag);
  flag = true;
  archive.DoArchiveSaveProgress(10, flag);
  EXPECT_FALSE(flag);
  flag = true;
  archive.DoArchiveItemProgress(nullptr, 10, flag);
  EXPECT_FALSE(flag);
  flag = false;
  std::u16string name = u"n";
  archive.DoConfirmOverwrite(name, flag);
  EXPECT_TRUE(flag);
  flag = false;
  archive.DoConfirmSave(flag);
  EXPECT_TRUE(flag);
  flag = false;
  TSvArchiveItem item;
  archive.DoConfirmProcessItem(&item, ptAdd, flag);
  EXPECT_TRUE(flag);
  std::u16string image;
  bool abort = false;
  // There is no usable default for a request for another medium, so without a handler the archive
  // raises instead of answering.
  EXPECT_THROW(archive.DoSpanningMediaRequest(&archive, 2, image, abort), ESvSpanningNotSupported);
}

TEST(SvArchiveEvents, DeflateProgressReachesTheItemAndCanAbort) {
  TMemoryStream stream;
  TTestArchive archive(&stream, u"");
  TSvArchiveItem item;
  // The deflate callback passes only a percentage. The item that the handler receives is the
  // archive's current item, so it has to be set first.
  archive.SetCurrentItem(&item);
  std::vector<int> seen;
  archive.OnArchiveItemProgress = [&](TObject* sender, TSvArchiveItem* it, uint8_t p, bool& abort) {
    EXPECT_EQ(sender, &archive);
    EXPECT_EQ(it, &item);
    EXPECT_FALSE(abort);
    seen.push_back(p);
    abort = p >= 50;
  };
  // At 20 the handler leaves abort false and the call returns. At 50 it sets abort, which is
  // turned into ESvAbortProgress so that the compression underneath is left through the exception.
  archive.DoDeflateProgress(20);
  try {
    archive.DoDeflateProgress(50);
    FAIL() << "no abort";
  } catch (const ESvAbortProgress& e) {
    EXPECT_STREQ(e.what(), "Process aborted by user");
  }
  // The handler sees 100 and not 130, as the last entry of seen shows: the percentage is capped
  // before it is passed on.
  EXPECT_THROW(archive.DoInflateProgress(130), ESvAbortProgress);
  EXPECT_EQ(seen, (std::vector<int>{20, 50, 100}));

  // A caller may take OnProgress over; unassigned, progress goes nowhere.
  archive.OnProgress = nullptr;
  // With the handler still connected, 90 would abort, since it is above 50. Returning without an
  // exception shows that nothing was called.
  EXPECT_NO_THROW(archive.DoDeflateProgress(90));
}

TEST(SvArchiveExtract, OutputPathsStayInsideTheBaseDirectory) {
  TTempFolder tmp;
  TMemoryStream stream;
  TTestArchive archive(&stream, u"");
  tmp.Dir("out");
  archive.SetBaseDirectory(Eng(tmp.Path() / "out"));
  archive.stored = {u"../../evil.txt", u"/abs/x.txt", u"dir/ok.txt", u"skip.bin"};
  archive.Load();
  archive.RecordFailures();
  archive.SetExtractOptions({eoRestorePath, eoCreateDirs});
  // Leading ".." parts and a leading "/" are dropped before the name is joined to the base
  // directory, so "../../evil.txt" becomes out\evil.txt and "/abs/x.txt" becomes out\abs\x.txt.
  // skip.bin is excluded and gets no call.
  archive.ExtractFilesEx(u"*.*", u"*.bin");
  const std::string out = U16ToUtf8(Eng(tmp.Path() / "out"));
  EXPECT_EQ(archive.calls, (std::vector<std::string>{"file 0 " + out + "\\evil.txt",
                                                     "file 1 " + out + "\\abs\\x.txt",
                                                     "file 2 " + out + "\\dir\\ok.txt"}));
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "out" / "dir"));
}

TEST(SvArchiveExtract, MissingFolderAndRefusedOverwrite) {
  TTempFolder tmp;
  TMemoryStream stream;
  TTestArchive archive(&stream, u"");
  archive.SetBaseDirectory(Eng(tmp.Path()));
  archive.stored = {u"dir/a.txt", u"b.txt"};
  archive.Load();
  archive.RecordFailures();
  // Without eoCreateDirs the missing folder dir is an error for dir/a.txt rather than something to
  // create. b.txt already exists on disk, so that item leads to the overwrite question instead.
  archive.SetExtractOptions({eoRestorePath});
  tmp.File("b.txt");
  std::vector<std::u16string> asked;
  archive.OnConfirmOverwrite = [&](std::u16string& name, bool& confirm) {
    asked.push_back(name);
    confirm = false;
  };
  archive.TagItems(u"*.*");
  archive.ExtractTaggedItems();
  EXPECT_TRUE(archive.calls.empty());
  // Only the missing folder counts as a failure. Refusing the overwrite just skips b.txt.
  ASSERT_EQ(archive.failures.size(), 1u);
  EXPECT_EQ(archive.failures[0].processType, ptExtract);
  EXPECT_EQ(archive.failures[0].errorCode, 15);  // ESvNoSuchDirectory
  EXPECT_EQ(asked, (std::vector<std::u16string>{Eng(tmp.Path() / "b.txt")}));

  // Testing writes no files, so neither the missing folder nor the existing b.txt gets in the way.
  // Both items are still tagged after the extraction.
  archive.TestTaggedItems();
  EXPECT_EQ(archive.calls, (std::vector<std::string>{"test 0", "test 1"}));
  TMemoryStream out;
  // The name is looked up without regard to case and leads to index 1. An unknown name raises to
  // the caller, although failures are being recorded.
  archive.ExtractToStream(u"B.TXT", &out);
  EXPECT_EQ(archive.calls.back(), "stream 1");
  EXPECT_THROW(archive.ExtractToStream(u"none", &out), ESvFileNotFound);
}

// ---- Logging

std::u16string ReadUtf16File(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  // The low byte comes first, so 61 00 gives U+0061. The bound i + 1 keeps a single byte left at
  // the end from being read as half of a pair.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to uint8_t come before the widening because char may be signed: a byte E9 would
    // otherwise become FFE9 and overwrite the high half.
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                         (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  return text;
}

TEST(SvArchiveLog, WritesOneUtf16LinePerConfirmedOperation) {
  TTempFolder tmp;
  tmp.File("a.txt");
  TMemoryStream stream;
  TTestArchive archive(&stream, u"arc.zip");
  archive.SetBaseDirectory(Eng(tmp.Path()));
  const fs::path log = tmp.Path() / "log.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // logging starts. The pattern below must match the whole file, so any of it left over would fail
  // the test.
  std::ofstream(log) << "old content";
  archive.SetLogFile(Eng(log));
  archive.SetLogging(true);
  archive.AddFiles(u"a.txt", 0);
  archive.Save();
  archive.DeleteAt(0);
  // Logging goes off before the last save and before the file is read. Saves leave no line of
  // their own in any case: the expected text holds only the opening line, the add and the delete.
  archive.SetLogging(false);
  archive.Save();

  const std::string text = U16ToUtf8(ReadUtf16File(log));
  const std::regex form(
      "arc\\.zip logging \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
      "a\\.txt added \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
      "a\\.txt deleted \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  // A little-endian byte order mark would start with FF. The first byte here has to belong to the
  // archive name instead.
  EXPECT_NE(static_cast<uint8_t>(std::ifstream(log, std::ios::binary).get()), 0xFF);  // no BOM
}

TEST(SvArchiveLog, OffByDefaultAndFailsClearly) {
  TTempFolder tmp;
  TMemoryStream stream;
  TTestArchive archive(&stream, u"arc.zip");
  EXPECT_FALSE(archive.Logging());
  // Setting the name does not touch the disk, so a bad path is noticed only when logging is turned
  // on and the file has to be created. Logging then stays off.
  archive.SetLogFile(Eng(tmp.Path() / "missing" / "log.txt"));
  try {
    archive.SetLogging(true);
    FAIL() << "no error";
  } catch (const ESvException& e) {
    EXPECT_STREQ(e.what(), "Error creating Log File");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  EXPECT_FALSE(archive.Logging());
  // Logging without a log file name writes nothing and fails nowhere.
  archive.SetLogFile(u"");
  archive.SetLogging(true);
  TSvArchiveItem item;
  bool confirm = true;
  // Operations are logged when they are confirmed, so this call takes the logging path with an
  // empty file name. It must still return its default of true.
  archive.DoConfirmProcessItem(&item, ptAdd, confirm);
  EXPECT_TRUE(confirm);
}

}  // namespace
