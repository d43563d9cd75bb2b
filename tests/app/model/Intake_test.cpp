// Paths into the list: the command line when the window first shows, drops, and editing the
// list (Delete, double click, clearing).
#include <unistd.h>

#include <filesystem>

#include "ModelFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feeds paths to the model in two ways, as command line arguments through FormShow and as drops,
// then checks the list, the proposed archive name, the password and the command line count.
// Arguments are tested against the disk, so those tests create real files in the fixture's folder.
// Drops append whatever they are given and leave the count alone.
class IntakeTest : public ModelTest {};

TEST_F(IntakeTest, NoArgumentsLeaveEverythingEmpty) {
  Model.FormShow({});
  EXPECT_THAT(Items(), IsEmpty());
  EXPECT_TRUE(Model.Edit2Text().empty());
  EXPECT_EQ(Model.CommandLineCount(), 0);
}

TEST_F(IntakeTest, ExistingFilesAndFoldersAreListedAndCountedOthersDropped) {
  Folder.File("report.docx");
  Folder.Dir("photos");
  Model.FormShow(
      {Folder.Host("report.docx"), Folder.Host("missing.txt"), Folder.Host("photos"), u"--help"});
  EXPECT_THAT(Items(), ElementsAre(Folder.Path("report.docx"), Folder.Path("photos")));
  // Two of the four arguments exist; the missing file and the option are dropped without a
  // message.
  EXPECT_EQ(Model.CommandLineCount(), 2);
  EXPECT_EQ(U8(Model.Edit2Text()), Folder.Path("report.zip"));
  EXPECT_TRUE(Services.Calls.empty());
}

TEST_F(IntakeTest, PasswordArguments) {
  struct Case {
    std::vector<std::u16string> Arguments;
    std::u16string Password;
  };
  // After "pwd=" come 103 characters, 99 times a and 4 times b; the password is cut at 99, so no b
  // survives.
  const std::u16string long103 = u"pwd=" + std::u16string(99, u'a') + u"bbbb";
  // The last password argument wins, even an empty one. The prefix counts in all lower or all
  // upper case but not mixed, and a full-width space inside the password is kept.
  const Case cases[] = {
      {{u"pwd=only"}, u"only"},
      {{u"pwd=first", u"PWD=second"}, u"second"},
      {{long103}, std::u16string(99, u'a')},
      {{u"pwd=x", u"pwd="}, u""},
      {{u"Pwd=mixed"}, u""},
      {{u"pwd=パス　ワード"}, u"パス　ワード"},
  };
  // A new model for each case keeps one password from showing up in the next.
  for (const Case& c : cases) {
    TRecordingServices services;
    TRecordingComponents components;
    TMainWindowModel model(services, components, &SecureRandomBelow);
    model.FormShow(c.Arguments);
    EXPECT_EQ(U8(model.Edit1Text()), U8(c.Password)) << U8(c.Arguments.back());
    EXPECT_TRUE(model.Items().empty());
    EXPECT_EQ(model.CommandLineCount(), 0);
    EXPECT_TRUE(model.Edit1Masked());
  }
}

TEST_F(IntakeTest, AFileNamedLikeAPasswordIsListedAndSetsThePassword) {
  Folder.File("pwd=abc");
  const auto previous = std::filesystem::current_path();
  // The argument must be a bare name to begin with "pwd=", so it is looked up in the current
  // folder. That folder belongs to the whole process and is put back before the checks.
  std::filesystem::current_path(Folder.Path());
  Model.FormShow({u"pwd=abc"});
  std::filesystem::current_path(previous);
  EXPECT_THAT(Items(), ElementsAre("pwd=abc"));
  EXPECT_EQ(Model.CommandLineCount(), 1);
  EXPECT_EQ(U8(Model.Edit1Text()), "abc");
}

TEST_F(IntakeTest, ANameTheEngineCannotAddressIsListedUnlessItIsAPassword) {
  Folder.File("12:00 notes.txt");
  // Both arguments contain a colon, but the second is taken as a password and stays out of the
  // list and the count.
  Model.FormShow({Folder.Host("12:00 notes.txt"), u"pwd=with:colon"});
  EXPECT_THAT(Items(), ElementsAre(Folder.Path("12:00 notes.txt")));
  EXPECT_EQ(Model.CommandLineCount(), 1);
  EXPECT_EQ(U8(Model.Edit1Text()), "with:colon");
}

TEST_F(IntakeTest, DropsAppendAndProposeANameOnlyOntoAnEmptyList) {
  Model.FormFilesDropped({u"/a/first.txt", u"/a/second"});
  EXPECT_THAT(Items(), ElementsAre("/a/first.txt", "/a/second"));
  EXPECT_EQ(U8(Model.Edit2Text()), "/a/first.zip");

  Model.SetEdit2Text(u"/typed.zip");
  // The list is no longer empty, so the typed name stays; the repeated path is added again rather
  // than merged.
  Model.FormFilesDropped({u"/a/first.txt"});
  EXPECT_THAT(Items(), ElementsAre("/a/first.txt", "/a/second", "/a/first.txt"));
  EXPECT_EQ(U8(Model.Edit2Text()), "/typed.zip");
  EXPECT_EQ(Model.CommandLineCount(), 0);
}

TEST_F(IntakeTest, DeleteRemovesTheSelectedEntryOnly) {
  Model.FormFilesDropped({u"/a", u"/b", u"/c"});
  Model.ListBox1KeyDown(kVkDelete);  // nothing selected
  EXPECT_EQ(Items().size(), 3u);
  Model.SetItemIndex(1);
  Model.ListBox1KeyDown(kVkDelete + 1);  // another key
  EXPECT_EQ(Items().size(), 3u);
  Model.ListBox1KeyDown(kVkDelete);
  EXPECT_THAT(Items(), ElementsAre("/a", "/c"));
  // The selection is cleared after a removal, so a second Delete does not take the next entry.
  EXPECT_EQ(Model.ItemIndex(), -1);
}

TEST_F(IntakeTest, DoubleClickProposesFromTheSelectedEntry) {
  Model.ListBox1DblClick();  // empty list
  EXPECT_TRUE(Model.Edit2Text().empty());
  Model.FormFilesDropped({u"/a/one.txt", u"/b/two.tar.gz"});
  Model.SetItemIndex(1);
  Model.ListBox1DblClick();
  // The drop had proposed a name from the first entry, which the double click replaces. Just the
  // last extension is exchanged, so two.tar.gz becomes two.tar.zip.
  EXPECT_EQ(U8(Model.Edit2Text()), "/b/two.tar.zip");
}

TEST_F(IntakeTest, ClearingTheListKeepsFieldsAndTheCommandLineCount) {
  Folder.File("a.txt");
  Model.FormShow({Folder.Host("a.txt"), u"pwd=0123456789"});
  Model.Button4Click();
  EXPECT_THAT(Items(), IsEmpty());
  // The count tells how many paths the command line brought, not how many are still listed.
  EXPECT_EQ(Model.CommandLineCount(), 1);
  EXPECT_EQ(U8(Model.Edit2Text()), Folder.Path("a.zip"));
  EXPECT_EQ(U8(Model.Edit1Text()), "0123456789");
}

TEST_F(IntakeTest, HelpButtonShowsTheHelpWindow) {
  Model.Button5Click();
  EXPECT_THAT(Services.Calls, ElementsAre("help"));
}

}  // namespace
