// "作成ファイル": the save dialog starts from a proposal once, and its answer always ends in .zip.
#include "ModelFixture.h"

namespace {

using ::testing::ElementsAre;

// Clicks Button2 on the model and checks both ends of the dialog: the name and folder it is
// offered, kept in Services.Calls, and the name Edit2 holds afterwards.
class SaveNameTest : public ModelTest {};

TEST_F(SaveNameTest, FirstClickProposesFromEntryZeroLaterClicksKeepTheDialogsName) {
  Model.FormFilesDropped({u"/data/report.docx"});
  Model.Button2Click();                                  // cancelled
  EXPECT_EQ(U8(Model.Edit2Text()), "/data/report.zip");  // from the drop, unchanged

  Model.Button4Click();
  Model.FormFilesDropped({u"/other/x.txt"});
  Services.DialogChoice = u"/chosen/archive.7z";
  Model.Button2Click();
  EXPECT_EQ(U8(Model.Edit2Text()), "/chosen/archive.zip");

  Services.DialogChoice = u"/chosen/plain";
  Model.Button2Click();
  EXPECT_EQ(U8(Model.Edit2Text()), "/chosen/plain.zip");
  // The second call still offers /data/report.zip although /other/x.txt was dropped since; the
  // third offers archive.7z as the dialog returned it, not the archive.zip shown in Edit2.
  EXPECT_THAT(Services.Calls,
              ElementsAre("dialog /data/report.zip in /data/", "dialog /data/report.zip in /data/",
                          "dialog /chosen/archive.7z in /data/"));
}

TEST_F(SaveNameTest, EmptyListStartsTheDialogEmpty) {
  Services.DialogChoice = u"/x/y.zip";
  Model.Button2Click();
  EXPECT_EQ(U8(Model.Edit2Text()), "/x/y.zip");
  EXPECT_THAT(Services.Calls, ElementsAre("dialog  in "));
}

}  // namespace
