// The compression job against the real engine and real files, with the outside world faked:
// the archive it writes is read back by Python's zipfile with the password, and every outcome
// message follows from what really happened on disk.
#include <algorithm>
#include <filesystem>
#include <numeric>

#include "../ChildProcess.h"
#include "ModelFixture.h"

namespace {

using ::testing::ElementsAre;

constexpr char kMsg5[] = "message [警告] 申し訳ありません。処理できなかったファイルがあります。";
constexpr char kMsg6[] = "message [] パスワードをコピーしました、貼付けて保管してください。";
constexpr char kMsg7[] = "message [Error] 障害発生";
constexpr char16_t kPassword[] = u"q1w2e3r4t5";

class CompressionJobEngineTest : public ::testing::Test {
 protected:
  void Run(const std::vector<std::u16string>& items, const std::u16string& password = kPassword,
           const std::u16string& archiveName = u"") {
    Model.FormFilesDropped(items);
    if (!archiveName.empty()) Model.SetEdit2Text(archiveName);
    Model.SetEdit1Text(password);
    Model.Button3Click();
  }

  // "name encrypted size first-bytes" for every member, sorted by name.
  std::string Members(const std::string& archive, const std::u16string& password = kPassword) {
    const auto [status, output] = RunShell(
        "python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
        "    d = z.read(i, pwd=sys.argv[2].encode(\"cp1252\"))\n"
        "    print(i.filename, i.flag_bits & 1, len(d), d[:8].decode(\"utf-8\", \"replace\"))\n"
        "' '" +
        archive + "' '" + U16ToUtf8(password) + "'");
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  TTempFolder Folder;
  TRecordingServices Services;
  std::unique_ptr<TJobComponents> Components = NewEngineComponents();
  TMainWindowModel Model{Services, *Components, &SecureRandomBelow};
};

TEST_F(CompressionJobEngineTest, FilesAndNestedFoldersWithRelativeNames) {
  Folder.File("data/report.txt", "report body");
  Folder.File("data/photos/a/b/c/d/e/deep.jpg", "jpeg data");
  Folder.File("data/photos/top.jpg", "top image");
  Folder.Dir("data/photos/empty");
  Folder.File("other/far.txt", "far away");
  Run({Folder.Host("data/report.txt"), Folder.Host("data/photos"), Folder.Host("other/far.txt"),
       Folder.Host("data/vanished.txt")});
  EXPECT_THAT(Services.Calls, ElementsAre("copy q1w2e3r4t5", kMsg6));
  EXPECT_EQ(U16ToUtf8(Services.Clipboard), "q1w2e3r4t5");
  // The entry from another folder keeps its full path, without the root.
  std::vector<std::string> expected = {Folder.Path("other/far.txt").substr(1) + " 1 8 far away\n",
                                       "photos/a/b/c/d/e/deep.jpg 1 9 jpeg dat\n",
                                       "photos/top.jpg 1 9 top imag\n",
                                       "report.txt 1 11 report b\n"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Members(Folder.Path("data/report.zip")),
            std::accumulate(expected.begin(), expected.end(), std::string()));
  EXPECT_TRUE(Model.Items().empty());
  EXPECT_FALSE(Services.Terminated);
}

TEST_F(CompressionJobEngineTest, JapaneseNamesAndAFoldersOnlyList) {
  Folder.File("送付/見積書.txt", "見積");
  Folder.Dir("送付/空");
  Run({Folder.Host("送付")});
  EXPECT_THAT(Services.Calls, ElementsAre("copy q1w2e3r4t5", kMsg6));
  EXPECT_EQ(Members(Folder.Path("送付.zip")), "送付/見積書.txt 1 6 見積\n");
}

TEST_F(CompressionJobEngineTest, AListedFileTheArchiveSkipsEndsInMessageFive) {
  // Hidden files are not taken by the archive's search, even when listed by name.
  Folder.File("data/visible.txt", "v");
  Folder.File("data/.hidden", "h");
  Run({Folder.Host("data/visible.txt"), Folder.Host("data/.hidden")});
  EXPECT_THAT(Services.Calls, ElementsAre("copy q1w2e3r4t5", kMsg5));
  EXPECT_EQ(Members(Folder.Path("data/visible.zip")), "visible.txt 1 1 v\n");
}

TEST_F(CompressionJobEngineTest, OverwriteReplacesTheOldArchive) {
  Folder.File("a.txt", "new content");
  Folder.File("a.zip", "not even an archive");
  Services.Answers = {true};
  Run({Folder.Host("a.txt")});
  EXPECT_EQ(Services.Calls.back(), kMsg6);
  EXPECT_EQ(Members(Folder.Path("a.zip")), "a.txt 1 11 new cont\n");
}

TEST_F(CompressionJobEngineTest, ANameOfAnUnknownTypeFailsWithMessageSeven) {
  Folder.File("a.txt");
  Run({Folder.Host("a.txt")}, kPassword, Folder.Host("a.exe"));
  EXPECT_THAT(Services.Calls, ElementsAre(kMsg7));
  EXPECT_FALSE(Folder.Exists("a.exe"));
  EXPECT_TRUE(Model.Items().empty());
}

TEST_F(CompressionJobEngineTest, SameNameInAnotherCaseKeepsTheListedFile) {
  Folder.File("Data/one.txt", "one");
  Folder.File("Data/two.txt", "wrong");
  Folder.File("DATA/two.txt", "right");
  Run({Folder.Host("Data/one.txt"), Folder.Host("DATA/two.txt")});
  EXPECT_EQ(Services.Calls.back(), kMsg6);
  const std::string members = Members(Folder.Path("Data/one.zip"));
  EXPECT_NE(members.find("DATA/two.txt 1 5 right\n"), std::string::npos) << members;
  EXPECT_EQ(members.find("wrong"), std::string::npos) << members;
}

TEST_F(CompressionJobEngineTest, WithoutPasswordTheArchiveIsPlainAndNothingIsClaimed) {
  Folder.File("a.txt", "plain");
  Run({Folder.Host("a.txt")}, u"");
  EXPECT_THAT(Services.Calls,
              ElementsAre("ask [パスワード未設定です] パスワード無しで作成しますか"));
  EXPECT_EQ(Members(Folder.Path("a.zip"), u""), "a.txt 0 5 plain\n");
}

}  // namespace
