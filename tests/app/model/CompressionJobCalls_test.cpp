// The compression job against the recording engine: the questions and their order, what the
// job hands the zipper and in which order, the outcome messages including those that only an
// engine report can trigger, failures at any step, and the clean-up with the end-after-job
// rule. The list entries are real files and folders.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "ModelFixture.h"
#include "app/model/PasswordGenerator.h"
#include "platform/CodePages.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Boxes as the recording services log them: the kind of call, the title in brackets, then the
// text. The tests compare whole strings, so title and wording are both checked.
constexpr char kMsg1[] = "message [警　告] 作成 FILE を指定してください";
constexpr char kAsk2[] = "ask [既にZIPファイルがあります] 既存ファイルを上書きしますか。";
constexpr char kAsk3[] = "ask [パスワード未設定です] パスワード無しで作成しますか";
constexpr char kAsk4[] =
    "ask [Zipのパスワードは短いと危険です] パスワードが短いですがよろしいですか";
constexpr char kMsg5[] = "message [警告] 申し訳ありません。処理できなかったファイルがあります。";
constexpr char kMsg6[] = "message [] パスワードをコピーしました、貼付けて保管してください。";
constexpr char kMsg7[] = "message [Error] 障害発生";
constexpr char kMsgCopyFailed[] =
    "message [警告] パスワードをクリップボードにコピーできませんでした。";

// A failure as the engine would report it during the save. It counts as a lost file unless the
// case sets sameFileStored, so the default suits nearly every case.
TJobItemFailure Failure(std::u16string path, int32_t errorClass, int32_t errorCode,
                        bool sameFileStored = false) {
  TJobItemFailure failure;
  failure.DiskFileName = std::move(path);
  failure.ErrorClass = errorClass;
  failure.ErrorCode = errorCode;
  failure.SameFileStored = sameFileStored;
  return failure;
}

class CompressionJobCallsTest : public ModelTest {
 protected:
  // "/tmp/x" -> "\tmp\x"
  std::string Engine(const std::string& relative = "") const {
    // Only the separators change; the path gets no drive, because that is how host paths appear in
    // the engine's log.
    std::string path = Folder.Path(relative);
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
  // The drop also proposes the archive name from the first item ("a.txt" gives "a.zip" beside it),
  // so a test that needs another name must set it after this call.
  void Start(const std::vector<std::u16string>& items, const std::u16string& password) {
    Model.FormFilesDropped(items);
    Model.SetEdit1Text(password);
  }
  // The state after a finished job. The password is left out on purpose of this check: the
  // clean-up keeps it, and tests that care compare Edit1Text themselves.
  bool Cleaned() const {
    return Model.Items().empty() && Model.Edit2Text().empty() &&
           Model.Button3Caption() == u"圧縮" && !Model.Busy();
  }
};

// An archive name alone starts nothing. The empty list is noticed before any question or message,
// and the name typed by the user survives.
TEST_F(CompressionJobCallsTest, EmptyListDoesNothing) {
  Model.SetEdit2Text(u"/x.zip");
  Model.Button3Click();
  EXPECT_THAT(Services.Calls, IsEmpty());
  EXPECT_THAT(Components.State.Log, IsEmpty());
  EXPECT_EQ(U8(Model.Edit2Text()), "/x.zip");
}

TEST_F(CompressionJobCallsTest, QuestionSequences) {
  struct Case {
    const char* Name;
    bool ArchiveExists;
    std::u16string Password;
    // Taken from the front, one for each question, so {true, false} means Yes to the first box and
    // No to the second.
    std::deque<bool> Answers;
    std::vector<std::string> Questions;  // what is asked, in order
    bool Writes;
    bool Replaces;  // the zipper is told to replace the old archive when it saves
  };
  // Ten characters pass without a question and nine ask kAsk4; an empty password asks kAsk3
  // instead, never both. The overwrite question comes first, and a No ends the job at once:
  // "overwrite no" asks nothing further.
  const Case cases[] = {
      {"no questions", false, u"0123456789", {}, {}, true, false},
      {"overwrite yes", true, u"0123456789", {true}, {kAsk2}, true, true},
      {"overwrite no", true, u"0123456789", {false}, {kAsk2}, false, false},
      {"empty password yes", false, u"", {true}, {kAsk3}, true, false},
      {"empty password no", false, u"", {false}, {kAsk3}, false, false},
      {"short password yes", false, u"012345678", {true}, {kAsk4}, true, false},
      {"short password no", false, u"012345678", {false}, {kAsk4}, false, false},
      {"overwrite yes then empty no", true, u"", {true, false}, {kAsk2, kAsk3}, false, false},
      {"overwrite yes then short no", true, u"abc", {true, false}, {kAsk2, kAsk4}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    folder.File("a.txt");
    // The old archive is a real file while the recording engine writes none, so a.zip exists after
    // the job exactly when the case put it here.
    if (c.ArchiveExists) folder.File("a.zip", "old");
    TRecordingServices services;
    services.Answers = c.Answers;
    TRecordingComponents components;
    TMainWindowModel model(services, components, &SecureRandomBelow);
    model.FormFilesDropped({folder.Host("a.txt")});
    model.SetEdit1Text(c.Password);
    model.Button3Click();

    std::vector<std::string> questions;
    for (const auto& call : services.Calls) {
      // Cases that write also log a copy and an outcome message; those belong to OutcomeMessages
      // and are skipped here.
      if (call.starts_with("ask")) questions.push_back(call);
    }
    EXPECT_EQ(questions, c.Questions);
    // The engine is not touched until the last question is answered Yes, so an empty log proves
    // that the job stopped in time.
    EXPECT_EQ(!components.State.Log.empty(), c.Writes);
    // The job never deletes the old archive: the zipper replaces it once the new one is saved.
    EXPECT_EQ(folder.Exists("a.zip"), c.ArchiveExists);
    EXPECT_EQ(std::count(components.State.Log.begin(), components.State.Log.end(),
                         "SetReplaceExisting 1"),
              c.Replaces ? 1 : 0);
    // An early end changes nothing else: the list and the name stay.
    EXPECT_EQ(model.Items().empty(), c.Writes);
    EXPECT_EQ(model.Edit2Text().empty(), c.Writes);
  }
}

TEST_F(CompressionJobCallsTest, NoArchiveNameEndsWithMessageOneAndNoCleanUp) {
  Folder.File("a.txt");
  Start({Folder.Host("a.txt")}, u"0123456789");
  // Start has already filled in a proposed name, so it must be emptied again to reach this
  // message.
  Model.SetEdit2Text(u"");
  Model.Button3Click();
  EXPECT_THAT(Services.Calls, ElementsAre(kMsg1));
  EXPECT_EQ(Items().size(), 1u);
}

TEST_F(CompressionJobCallsTest, ZipperIsSetUpInOrderAndFedRelativeMasks) {
  Folder.File("data/report.txt");
  Folder.File("data/sub/x.txt");
  Folder.File("elsewhere/far.txt");
  Folder.Dir("data/empty");
  Start({Folder.Host("data/report.txt"), Folder.Host("data/sub"), Folder.Host("elsewhere/far.txt"),
         Folder.Host("data/vanished.txt")},
        u"pässword!!");
  Model.Button3Click();
  EXPECT_THAT(
      Components.State.Log,
      ElementsAre("NewZipper", "SetTempDirectory ", "SetBaseDirectory " + Engine("data") + "\\",
                  "SetExpectedTarget free", "SetFileName " + Engine("data/report.zip"),
                  "SetSaveSettings " + ToAnsi(u"pässword!!"), "SetAutoSave 0", "SetDOSMode 0",
                  "AddFiles report.txt 0", "AddFiles " + Engine("elsewhere/far.txt") + " 0",
                  "AddFiles sub\\*.* 0", "Save", "CloseArchive", "NewBrowser",
                  "OpenArchive " + Engine("data/report.zip"), "BrowserCloseArchive", "~Zipper",
                  "~Browser"));
  EXPECT_THAT(Services.Calls, ElementsAre("copy pässword!!", kMsg6));
  EXPECT_TRUE(Cleaned());
  EXPECT_EQ(U8(Model.Edit1Text()), "pässword!!");
  EXPECT_FALSE(Services.Terminated);
}

// A parent's mask comes before those of its subfolders. The folders below top hold no files, yet
// each one still gets its own mask, down to the fifth level.
TEST_F(CompressionJobCallsTest, AFolderGivesOneMaskPerFolderDepthFirstOwnFirst) {
  Folder.File("top/file.txt");
  Folder.Dir("top/a/b/c/d/e");
  Start({Folder.Host("top")}, u"0123456789");
  Model.Button3Click();
  std::vector<std::string> masks;
  for (const auto& line : Components.State.Log) {
    if (line.starts_with("AddFiles")) masks.push_back(line);
  }
  EXPECT_THAT(masks,
              ElementsAre("AddFiles top\\*.* 0", "AddFiles top\\a\\*.* 0",
                          "AddFiles top\\a\\b\\*.* 0", "AddFiles top\\a\\b\\c\\*.* 0",
                          "AddFiles top\\a\\b\\c\\d\\*.* 0", "AddFiles top\\a\\b\\c\\d\\e\\*.* 0"));
}

TEST_F(CompressionJobCallsTest, BasePrefixMatchesOnlyTheSameFolderName) {
  // Folder names differ in case only: on this host they are different folders, so the second
  // entry keeps its full path instead of being shortened into a name that the engine would
  // resolve inside the first folder (where another file of that name waits).
  Folder.File("Data/one.txt");
  Folder.File("Data/two.txt", "wrong file");
  Folder.File("DATA/two.txt", "listed file");
  Start({Folder.Host("Data/one.txt"), Folder.Host("DATA/two.txt")}, u"0123456789");
  Model.Button3Click();
  // The first entry shows that shortening does work for the base folder itself, so the full path
  // of the second comes from the difference in case alone.
  EXPECT_THAT(Components.State.Log, Contains("AddFiles one.txt 0"));
  EXPECT_THAT(Components.State.Log, Contains("AddFiles " + Engine("DATA/two.txt") + " 0"));
}

TEST_F(CompressionJobCallsTest, OutcomeMessages) {
  struct Case {
    const char* Name;
    std::u16string Password;
    // The number of members found when the new archive is opened again. Each case lists two plain
    // files, so 2 means complete and 1 means a loss.
    int32_t BrowserCount;
    std::vector<TJobItemFailure> Failures;
    // Whether the clipboard still holds the password after the copy.
    bool CopyKeeps;
    std::vector<std::string> Calls;
  };
  // A loss shows in either of two ways: fewer members than listed files, or a reported failure
  // even when the count is right. With the count at 2, a failure of class 0 and code 7 gives kMsg6
  // when the same file is already stored, but kMsg5 when another file took the name. Without a
  // password, a complete archive ends with no message at all. A copy that was not kept replaces
  // kMsg6 with its own warning.
  const Case cases[] = {
      {"all in", u"0123456789", 2, {}, true, {"copy 0123456789", kMsg6}},
      {"fewer members", u"0123456789", 1, {}, true, {"copy 0123456789", kMsg5}},
      {"fewer members, no password", u"", 1, {}, true, {"ask", "copy ", kMsg5}},
      {"all in, no password", u"", 2, {}, true, {"ask"}},
      {"an item dropped",
       u"0123456789",
       2,
       {Failure(u"\\x\\a", 4, 0)},
       true,
       {"copy 0123456789", kMsg5}},
      {"the same file twice is no loss",
       u"0123456789",
       2,
       {Failure(u"\\x\\a", 0, 7, true)},
       true,
       {"copy 0123456789", kMsg6}},
      {"another file of that name",
       u"0123456789",
       2,
       {Failure(u"\\x\\A", 0, 7, false)},
       true,
       {"copy 0123456789", kMsg5}},
      {"changed while read",
       u"0123456789",
       2,
       {Failure(u"\\x\\a", 0, 31)},
       true,
       {"copy 0123456789", kMsg5}},
      {"another archive error",
       u"0123456789",
       2,
       {Failure(u"\\x\\a", 0, 21)},
       true,
       {"copy 0123456789", kMsg5}},
      {"copy not kept", u"0123456789", 2, {}, false, {"copy 0123456789", kMsgCopyFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    folder.File("a.txt");
    folder.File("b.txt");
    TRecordingServices services;
    services.CopyKeeps = c.CopyKeeps;
    TRecordingComponents components;
    components.State.BrowserCount = c.BrowserCount;
    components.State.FailuresDuringSave = c.Failures;
    TMainWindowModel model(services, components, &SecureRandomBelow);
    model.FormFilesDropped({folder.Host("a.txt"), folder.Host("b.txt")});
    model.SetEdit1Text(c.Password);
    model.Button3Click();
    std::vector<std::string> calls;
    // The questions are cut down to "ask", since their wording is checked in QuestionSequences;
    // other calls are compared in full.
    for (const auto& call : services.Calls) calls.push_back(call.starts_with("ask") ? "ask" : call);
    EXPECT_EQ(calls, c.Calls);
  }
}

TEST_F(CompressionJobCallsTest, FoldersOnlyCountNoPlainFiles) {
  Folder.File("f/x.txt");
  Start({Folder.Host("f")}, u"0123456789");
  // The number of members is compared with the plain files in the list. A folder counts as none,
  // so 0 expected and 0 found is no loss.
  Components.State.BrowserCount = 0;  // even an archive without members
  Model.Button3Click();
  EXPECT_THAT(Services.Calls, ElementsAre("copy 0123456789", kMsg6));
}

// The member count cannot reveal this loss, because listed folders add nothing to the expected
// number. The job has to notice the subfolder by itself and still archive the rest.
TEST_F(CompressionJobCallsTest, ASubfolderTheEngineCannotAddressIsReported) {
  Folder.File("f/ok.txt");
  Folder.File("f/12:00/lost.txt");
  Start({Folder.Host("f")}, u"0123456789");
  Model.Button3Click();
  EXPECT_THAT(Services.Calls, ElementsAre("copy 0123456789", kMsg5));
}

TEST_F(CompressionJobCallsTest, AFailureAtAnyStepShowsMessageSevenAndCleansUp) {
  // Each name is a call from the engine's log, in the order a job makes them, so the failure
  // strikes during set-up, while adding, while saving and while checking the result.
  for (const char* step : {"NewZipper", "SetBaseDirectory", "SetFileName", "AddFiles", "Save",
                           "CloseArchive", "NewBrowser", "OpenArchive"}) {
    SCOPED_TRACE(step);
    TTempFolder folder;
    folder.File("a.txt");
    TRecordingServices services;
    TRecordingComponents components;
    components.State.FailAt = step;
    TMainWindowModel model(services, components, &SecureRandomBelow);
    model.FormFilesDropped({folder.Host("a.txt")});
    model.SetEdit1Text(u"0123456789");
    model.Button3Click();
    // Exactly one message: even when the failure comes after the save, at OpenArchive, the
    // password has not been copied yet, and no other outcome box follows.
    EXPECT_THAT(services.Calls, ElementsAre(kMsg7));
    // Both components must be released on the way out of a failure, whichever of them existed at
    // that step.
    EXPECT_EQ(components.State.ZippersAlive, 0);
    EXPECT_EQ(components.State.BrowsersAlive, 0);
    EXPECT_TRUE(model.Items().empty());
    EXPECT_TRUE(model.Edit2Text().empty());
    EXPECT_EQ(model.Button3Caption(), u"圧縮");
    EXPECT_EQ(U8(model.Edit1Text()), "0123456789");
  }
}

TEST_F(CompressionJobCallsTest, StartedWithItemsTheProgramEndsAfterTheJobButNotAfterANo) {
  Folder.File("a.txt");
  Folder.File("a.zip", "old");
  // Showing the form with items is what makes the program end after a job; the "pwd=" argument
  // becomes the password and not a list entry.
  Model.FormShow({Folder.Host("a.txt"), u"pwd=0123456789"});
  // One answer only. The second job finds the queue used up, and the recording services then
  // answer Yes.
  Services.Answers = {false};
  Model.Button3Click();
  EXPECT_FALSE(Services.Terminated);

  // Clears the list so that the file can be dropped anew, without making the program forget that
  // it was started with items.
  Model.Button4Click();  // the count stays above zero
  Model.FormFilesDropped({Folder.Host("a.txt")});
  Model.Button3Click();  // Yes to overwrite
  // The end comes last, after the outcome message has been shown.
  EXPECT_EQ(Services.Calls.back(), "terminate");
  EXPECT_THAT(Services.Calls, Contains(kMsg6));
}

// The failure message is shown before the program ends, so the user sees why there is no archive.
TEST_F(CompressionJobCallsTest, StartedWithItemsTheProgramEndsAfterAFailureToo) {
  Folder.File("a.txt");
  Model.FormShow({Folder.Host("a.txt"), u"pwd=0123456789"});
  Components.State.FailAt = "Save";
  Model.Button3Click();
  EXPECT_THAT(Services.Calls, ElementsAre(kMsg7, "terminate"));
}

TEST_F(CompressionJobCallsTest, ProgressShowsWhileTheArchiveIsWritten) {
  Folder.File("a.txt");
  Start({Folder.Host("a.txt")}, u"0123456789");
  Components.State.ProgressDuringSave = {0, 40, 100};
  std::vector<std::string> seen;
  Model.SetOnChange([&] {
    seen.push_back(U8(std::u16string(Model.Button3Caption())) + " " +
                   std::to_string(Model.JobProgress()) + (Model.Busy() ? " busy" : ""));
  });
  Model.Button3Click();
  // JobProgress is -1 until the first percentage arrives, while the caption and Busy already show
  // the running job. The last change arrives after the clean-up, with the caption, the progress
  // and Busy all back at rest.
  EXPECT_THAT(seen, ElementsAre("圧縮中 -1 busy", "圧縮中 -1 busy", "圧縮中 0 busy",
                                "圧縮中 40 busy", "圧縮中 100 busy", "圧縮 -1"));
}

// The items share the range 0 to 90 equally, and an item's percentage is added to the last overall
// value. One file at 50 % shows 50 * 90 / 100 = 45. With two files each has 45: 60 % shows 27, the
// 30 % that follows would give 13 and so leaves 27, and 50 % after an overall 45 shows 45 + 22.5,
// cut to 67.
TEST_F(CompressionJobCallsTest, ProgressCountsUpWithinTheItemsAndNeverGoesBack) {
  using TReport = TRecordingEngineState::TReport;
  // Names for the first field of a report, which tells an item's percentage from the archive's
  // overall one.
  constexpr bool kOverall = false;
  constexpr bool kItem = true;
  struct Case {
    const char* Name;
    std::vector<std::u16string> Files;
    std::vector<TReport> Reports;
    std::vector<int> Shown;
  };
  // The archive repeats its overall value before each report of the item being written.
  const Case cases[] = {
      {"one large file",
       {u"a.txt"},
       {{kOverall, 0},
        {kItem, 0},
        {kOverall, 0},
        {kItem, 50},
        {kOverall, 0},
        {kItem, 100},
        {kOverall, 90},
        {kOverall, 100}},
       {0, 0, 0, 45, 45, 90, 90, 100}},
      {"two files written at once, their reports interleaved",
       {u"a.txt", u"b.txt"},
       {{kItem, 60}, {kItem, 30}, {kOverall, 45}, {kItem, 50}, {kOverall, 90}, {kOverall, 100}},
       {27, 27, 45, 67, 90, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::u16string> items;
    for (const auto& name : c.Files) items.push_back(Folder.Host(U8(name)));
    for (const auto& name : c.Files) Folder.File(U8(name));
    // A job before this one left its progress at 100 %: the next starts from 0 again.
    for (int job = 0; job < 2; ++job) {
      Start(items, u"0123456789");
      Components.State.ReportsDuringSave = c.Reports;
      Components.State.ZipperCount = 0;  // the recording zipper counts across jobs
      std::vector<int> shown;
      Model.SetOnChange([&] {
        // Drops the changes before the first report and the one after the job, where the progress
        // is -1, so that the list matches the reports one for one.
        if (Model.Busy() && Model.JobProgress() >= 0) shown.push_back(Model.JobProgress());
      });
      Model.Button3Click();
      EXPECT_EQ(shown, c.Shown) << "job " << job;
      EXPECT_EQ(Model.JobProgress(), -1);
      // The handler refers to `shown`, which is gone after this pass; left in place, the next
      // Start could call it with a dangling reference.
      Model.SetOnChange(nullptr);
    }
  }
}

}  // namespace

namespace {

// The code pages of the locale, chosen for one test.
class TCodePagesScope {
 public:
  // The environment belongs to the whole process, so the old value is put back at the end of the
  // scope. It is copied into a string first, because setenv may invalidate the pointer getenv
  // returned.
  explicit TCodePagesScope(const char* pair) {
    if (const char* old = std::getenv("SORVANE_CODEPAGES")) FOld = old;
    ::setenv("SORVANE_CODEPAGES", pair, 1);
  }
  ~TCodePagesScope() {
    if (FOld) {
      ::setenv("SORVANE_CODEPAGES", FOld->c_str(), 1);
    } else {
      ::unsetenv("SORVANE_CODEPAGES");
    }
  }

 private:
  // Empty when the variable was not set, which differs from set to an empty text: the destructor
  // then removes the variable.
  std::optional<std::string> FOld;
};

// A password the archive cannot keep exactly is refused with a box that names the code page,
// before any question and before anything is written; the list stays for another try.
TEST_F(CompressionJobCallsTest, PasswordTheCodePageCannotHoldIsRefused) {
  Folder.File("a.txt");
  Folder.File("a.zip", "old");
  for (const char* pair : {"1252,850", "1251,866"}) {
    SCOPED_TRACE(pair);
    TCodePagesScope codePages(pair);
    Services.Calls.clear();
    Start({Folder.Host("a.txt")}, u"秘密のパスワード-12");
    Model.Button3Click();
    ASSERT_EQ(Services.Calls.size(), 1u);
    EXPECT_TRUE(Services.Calls[0].starts_with("message [パスワードを使えません] "));
    EXPECT_NE(Services.Calls[0].find(std::string("コードページ ") + std::string(pair, 4)),
              std::string::npos);
    // The variable that overrides the code page is for the help and the README, not for
    // an office user's message box.
    EXPECT_EQ(Services.Calls[0].find("SORVANE_CODEPAGES"), std::string::npos);
    EXPECT_NE(Services.Calls[0].find("言語の設定（ロケール）"), std::string::npos);
    EXPECT_THAT(Components.State.Log, IsEmpty());
    EXPECT_FALSE(Items().empty());
    Model.Button4Click();
  }
  TCodePagesScope japanese("932,932");
  Start({Folder.Host("a.txt")}, u"秘密のパスワード-12");
  Model.Button3Click();
  EXPECT_THAT(
      Components.State.Log,
      Contains("SetSaveSettings " +
               std::string("\x94\xE9\x96\xA7\x82\xCC\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68-12")));
}

// With AES-256 chosen, the archive takes the password's UTF-8 bytes: a password the code page
// cannot hold goes through; the choice is the traditional cipher until it is made.
TEST_F(CompressionJobCallsTest, AesTakesThePasswordsUtf8BytesWhateverTheCodePage) {
  Folder.File("a.txt");
  TCodePagesScope codePages("1252,850");
  EXPECT_EQ(Model.Encryption(), zeTraditional);
  Model.SetEncryption(zeAes256);
  Start({Folder.Host("a.txt")}, u"秘密のパスワード-12");
  Model.Button3Click();
  EXPECT_THAT(Components.State.Log,
              Contains("SetSaveSettings aes256 " + U8(u"秘密のパスワード-12")));
  EXPECT_EQ(Model.Encryption(), zeAes256) << "the choice stays for the next job";
}

// The running job has taken its settings: a change of the choice meanwhile is refused and
// announces nothing; after the job it is taken again.
TEST_F(CompressionJobCallsTest, TheEncryptionStaysWhileTheJobRuns) {
  Folder.File("a.txt");
  Start({Folder.Host("a.txt")}, u"0123456789");
  Components.State.ProgressDuringSave = {50};
  int changes = -1;
  Model.SetOnChange([&] { ++changes; });
  Components.State.AtProgress = [&](uint8_t) {
    changes = 0;
    Model.SetEncryption(zeAes256);
    EXPECT_EQ(Model.Encryption(), zeTraditional);
    EXPECT_EQ(changes, 0);
  };
  Model.Button3Click();
  EXPECT_THAT(Components.State.Log, Contains("SetSaveSettings 0123456789"));
  changes = 0;
  Model.SetEncryption(zeAes256);
  EXPECT_EQ(Model.Encryption(), zeAes256);
  EXPECT_EQ(changes, 1);
}

// A tab or another control character (from "pwd=" or pasted) cannot be typed into Explorer's
// or 7-Zip's password field: refused before any question, the list kept.
TEST_F(CompressionJobCallsTest, PasswordWithAControlCharacterIsRefused) {
  Folder.File("a.txt");
  for (const char16_t* password : {u"correct\thorse battery", u"correct\x1bhorse battery",
                                   u"correct\u0085horse battery"}) {
    Services.Calls.clear();
    Start({Folder.Host("a.txt")}, password);
    Model.Button3Click();
    ASSERT_EQ(Services.Calls.size(), 1u);
    EXPECT_TRUE(Services.Calls[0].starts_with("message [パスワードを使えません] パスワードに制御文字"))
        << Services.Calls[0];
    EXPECT_THAT(Components.State.Log, IsEmpty());
    EXPECT_FALSE(Items().empty());
    Model.Button4Click();
  }
}

// Whatever the code page, a generated password is stored exactly as shown.
TEST(GeneratedPasswords, AlwaysConvert) {
  for (const char* pair :
       {"932,932", "936,936", "949,949", "950,950", "1250,852", "1251,866", "1252,437", "1253,737",
        "1254,857", "1255,862", "1256,720", "1257,775"}) {
    TCodePagesScope codePages(pair);
    const std::u16string password = GeneratePassword(kLongPasswordLength, &SecureRandomBelow);
    // One random password need not contain every character, so the whole alphabet is converted as
    // well. Equality with its UTF-8 form means that no character changes its bytes under any of
    // the pairs.
    const std::optional<std::string> stored = StoredPasswordBytes(kPasswordAlphabet);
    // Must stop the test here, since the next line reads the value.
    ASSERT_TRUE(stored) << pair;
    EXPECT_EQ(*stored, U16ToUtf8(kPasswordAlphabet)) << pair;
    EXPECT_EQ(StoredPasswordBytes(password), U16ToUtf8(password)) << pair;
  }
}

// Every item dropped during the save: nothing was written, whatever the browser would count,
// and no password goes to the clipboard.
TEST_F(CompressionJobCallsTest, EveryItemDroppedDuringTheSaveIsNothingArchived) {
  Folder.File("a.txt");
  Start({Folder.Host("a.txt")}, u"0123456789");
  Components.State.FailuresDuringSave = {Failure(u"\\x\\a.txt", 4, 0)};
  Model.Button3Click();
  EXPECT_THAT(Services.Calls,
              ElementsAre("message [警告] "
                          "圧縮するファイルがありませんでした。ZIPファイルは作成していません。"));
  EXPECT_THAT(Components.State.Log, Not(Contains("NewBrowser")));
  EXPECT_TRUE(Cleaned());
}

// The missing file is noticed before a zipper is made, so no empty archive appears. Unlike a No to
// a question, this end does run the clean-up: the list and the name are emptied.
TEST_F(CompressionJobCallsTest, OnlyVanishedPathsMakeNoZipperAndNoSuccessMessage) {
  Start({Folder.Host("gone.txt")}, u"0123456789");
  Model.Button3Click();
  EXPECT_THAT(Components.State.Log, IsEmpty());
  EXPECT_THAT(Services.Calls,
              ElementsAre("message [警告] "
                          "圧縮するファイルがありませんでした。ZIPファイルは作成していません。"));
  EXPECT_TRUE(Cleaned());
}

}  // namespace
