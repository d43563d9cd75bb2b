// The compression job against the real engine and real files, with the outside world faked:
// the archive it writes is read back by Python's zipfile with the password, and every outcome
// message follows from what really happened on disk.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>

#include "../ChildProcess.h"
#include "ModelFixture.h"
#include "support/FileFixtures.h"
#include "support/TestData.h"

namespace {

using ::testing::ElementsAre;

// Drives the window's model through a whole job: drop paths, set the archive name and password,
// press the button, then compare the recorded service calls with the archive found on disk. The
// fixture's Run and Members are the two halves of that path, one feeding the model and the other
// reading the result back. The last part repeats the job over folders holding things that cannot
// be archived, and does so in an unprivileged child process when the tests run as root, because
// file permissions do not stop root.
constexpr char kMsg5[] = "message [警告] 申し訳ありません。処理できなかったファイルがあります。";
constexpr char kMsg6[] = "message [] パスワードをコピーしました、貼付けて保管してください。";
constexpr char kMsg7[] = "message [Error] 障害発生";
constexpr char16_t kPassword[] = u"q1w2e3r4t5";

class CompressionJobEngineTest : public ::testing::Test {
 protected:
  // The drop comes first because dropping onto an empty list proposes an archive name; a given
  // archiveName then replaces that proposal, and an empty one leaves it in place. Button3Click
  // runs the job to its end, so results can be checked as soon as Run returns.
  void Run(const std::vector<std::u16string>& items, const std::u16string& password = kPassword,
           const std::u16string& archiveName = u"") {
    Model.FormFilesDropped(items);
    if (!archiveName.empty()) Model.SetEdit2Text(archiveName);
    Model.SetEdit1Text(password);
    Model.Button3Click();
  }

  // "name encrypted size first-bytes" for every member, sorted by name.
  std::string Members(const std::string& archive, const std::u16string& password = kPassword) {
    // Both arguments stand in single quotes for the shell, so neither the path nor the password
    // may contain one. Bit 0 of flag_bits marks an encrypted member. The length is that of the
    // unpacked data, while the text shows at most its first 8 bytes: "report body" prints as "11
    // report b".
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
  // Declared last because it is built from Services and Components; members are destroyed in
  // reverse order, so the model goes before the things it refers to.
  TMainWindowModel Model{Services, *Components, &SecureRandomBelow};
};

// The first item decides both the archive's name and the folder that member names are relative to.
// The empty folder gets no member, and the listed path that does not exist is passed over without
// turning the outcome into message 5.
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
  // The far entry's name starts with the temporary folder's path, so its place among the others is
  // not fixed and the lines are sorted to match the order Members prints.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Members(Folder.Path("data/report.zip")),
            std::accumulate(expected.begin(), expected.end(), std::string()));
  EXPECT_TRUE(Model.Items().empty());
  EXPECT_FALSE(Services.Terminated);
}

// A listed folder gives an archive beside it, with the folder's name at the front of each member.
// The two characters of content take 3 bytes each in UTF-8, hence the size 6.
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
  // Contrast with the "hidden file" case further down: a hidden file met inside a listed folder is
  // passed over quietly, but one the user listed by name counts as left out.
  Run({Folder.Host("data/visible.txt"), Folder.Host("data/.hidden")});
  EXPECT_THAT(Services.Calls, ElementsAre("copy q1w2e3r4t5", kMsg5));
  EXPECT_EQ(Members(Folder.Path("data/visible.zip")), "visible.txt 1 1 v\n");
}

TEST_F(CompressionJobEngineTest, OverwriteReplacesTheOldArchive) {
  Folder.File("a.txt", "new content");
  Folder.File("a.zip", "not even an archive");
  Services.Answers = {true};
  Run({Folder.Host("a.txt")});
  // Questions are recorded in Calls as well, so just the last entry is compared here.
  EXPECT_EQ(Services.Calls.back(), kMsg6);
  EXPECT_EQ(Members(Folder.Path("a.zip")), "a.txt 1 11 new cont\n");
}

// The job fails before the password is copied, so the error is the sole call. The list is emptied
// on failure too.
TEST_F(CompressionJobEngineTest, ANameOfAnUnknownTypeFailsWithMessageSeven) {
  Folder.File("a.txt");
  Run({Folder.Host("a.txt")}, kPassword, Folder.Host("a.exe"));
  EXPECT_THAT(Services.Calls, ElementsAre(kMsg7));
  EXPECT_FALSE(Folder.Exists("a.exe"));
  EXPECT_TRUE(Model.Items().empty());
}

// Data/ and DATA/ are different folders here, so the test needs a case-sensitive file system.
// Treating them as one would shorten DATA/two.txt to two.txt and pick up the file of that name in
// Data/, whose content is "wrong".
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

// The job replaces the file it asked about, and nothing another job or program puts at the
// name meanwhile: then the job fails (message 7, no password copied) and what is there stays.
// Each of two windows writing one name used to replace the other's archive and copy its
// password as if all was well.
TEST_F(CompressionJobEngineTest, AnArchiveReplacedWhileTheJobRanIsKeptAndTheJobFails) {
  Folder.File("a.txt", "alpha");
  Folder.File("out.zip", "the old archive");
  Services.WhileAsking = [&] {
    Folder.File("other.zip", "another job's archive");
    ASSERT_EQ(::rename(Folder.Path("other.zip").c_str(), Folder.Path("out.zip").c_str()), 0);
  };
  Run({Folder.Host("a.txt")}, kPassword, Folder.Host("out.zip"));
  EXPECT_THAT(Services.Calls,
              ElementsAre("ask [既にZIPファイルがあります] 既存ファイルを上書きしますか。", kMsg7));
  EXPECT_EQ(test_support::ReadAll(Folder.Path("out.zip")), "another job's archive");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "out.zip"}));
  EXPECT_TRUE(Model.Items().empty());
}

TEST_F(CompressionJobEngineTest, WithoutPasswordTheArchiveIsPlainAndNothingIsClaimed) {
  Folder.File("a.txt", "plain");
  Run({Folder.Host("a.txt")}, u"");
  // Message 6 speaks of a copied password, so with an empty one neither the copy nor that message
  // may appear; the question is all that is recorded.
  EXPECT_THAT(Services.Calls,
              ElementsAre("ask [パスワード未設定です] パスワード無しで作成しますか"));
  EXPECT_EQ(Members(Folder.Path("a.zip"), u""), "a.txt 0 5 plain\n");
}

}  // namespace

namespace {

constexpr char kMsgNothing[] =
    "message [警告] 圧縮するファイルがありませんでした。ZIPファイルは作成していません。";

// Runs `job` in a child process as the unprivileged user when the tests run as root (root reads
// every file, so permissions would not show), in this process otherwise; returns what `job`
// returned, or nothing when the child failed.
std::optional<std::string> RunWithFilePermissions(const std::function<std::string()>& job) {
  if (!test_support::RunningAsRoot()) return job();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The order matters: groups and group id go first, since after setuid the process no longer
    // has the right to change them.
    const gid_t id = test_support::kUnprivilegedId;
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test program.
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(2);
    const std::string out = job();
    const bool written =
        ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  // The pipe is drained before waiting for the child, which could otherwise block on a full pipe
  // and never exit. The parent's own write end has to be closed by now, or read would never report
  // the end.
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Code 2 means the privileges could not be dropped and 3 that the text was not written in full;
  // a child killed by a signal also ends up here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// The window says message 5 for every file of a listed folder that did not reach the archive,
// nothing new for hidden files, and never claims success when nothing was written.
TEST(CompressionJobLeftOut, EveryFileLeftOutEndsInMessageFiveExceptHiddenOnes) {
  struct Case {
    const char* Name;
    std::function<void(const test_support::SharedTempFolder&)> Setup;
    std::vector<std::string> Calls;
    bool Archive;  // an archive is written
  };
  const auto file = [](const test_support::SharedTempFolder& f, const std::string& rel,
                       const std::string& content = "data") {
    std::filesystem::create_directories(std::filesystem::path(f.Host(rel)).parent_path());
    std::ofstream(f.Host(rel), std::ios::binary) << content;
  };
  const std::vector<std::string> fine = {"copy q1w2e3r4t5", kMsg6};
  const std::vector<std::string> leftOut = {"copy q1w2e3r4t5", kMsg5};
  std::unique_ptr<test_support::DeepFolderChain> deep;
  const Case cases[] = {
      {"hidden file", [&](auto& f) { file(f, "in/ok.txt"), file(f, "in/.env"); }, fine, true},
      {"names apart only in case", [&](auto& f) { file(f, "in/README"), file(f, "in/readme"); },
       leftOut, true},
      {"fifo", [&](auto& f) { file(f, "in/ok.txt"), ::mkfifo(f.Host("in/pipe").c_str(), 0644); },
       leftOut, true},
      {"dangling link",
       [&](auto& f) { file(f, "in/ok.txt"), ::symlink("nowhere", f.Host("in/gone").c_str()); },
       leftOut, true},
      {"link back up",
       [&](auto& f) { file(f, "in/sub/ok.txt"), ::symlink("..", f.Host("in/sub/up").c_str()); },
       leftOut, true},
      {"path beyond the limit",
       [&](auto& f) {
         file(f, "in/ok.txt");
         deep = std::make_unique<test_support::DeepFolderChain>(f.Host("in"));
       },
       leftOut, true},
      {"unreadable file",
       [&](auto& f) {
         file(f, "in/ok.txt"), file(f, "in/locked.txt"),
             ::chmod(f.Host("in/locked.txt").c_str(), 0);
       },
       leftOut, true},
      {"folder that cannot be entered",
       [&](auto& f) {
         file(f, "in/ok.txt"), file(f, "in/closed/x.txt"), ::chmod(f.Host("in/closed").c_str(), 0);
       },
       leftOut, true},
      {"hard link to the archive",
       [&](auto& f) {
         file(f, "in/ok.txt"), file(f, "in.zip", "the old archive");
         ::link(f.Host("in.zip").c_str(), f.Host("in/copy.zip").c_str());
       },
       {"ask [既にZIPファイルがあります] 既存ファイルを上書きしますか。", leftOut[0], leftOut[1]},
       true},
      {"empty folders only",
       [&](auto& f) { std::filesystem::create_directories(f.Host("in/a/b")); },
       {kMsgNothing},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test_support::SharedTempFolder folder("sv_window_");
    if (test_support::RunningAsRoot() && !folder.Reachable()) GTEST_SKIP() << "/tmp is closed";
    c.Setup(folder);
    const std::optional<std::string> calls = RunWithFilePermissions([&] {
      TRecordingServices services;
      std::unique_ptr<TJobComponents> components = NewEngineComponents();
      TMainWindowModel model(services, *components, &SecureRandomBelow);
      model.FormFilesDropped({Utf8ToU16(folder.Host("in"))});
      model.SetEdit1Text(kPassword);
      model.Button3Click();
      std::string all;
      for (const std::string& call : services.Calls) all += call + "\n";
      return all;
    });
    deep.reset();
    ASSERT_TRUE(calls) << "the job's child process failed";
    std::string expected;
    for (const std::string& call : c.Calls) expected += call + "\n";
    EXPECT_EQ(*calls, expected);
    EXPECT_EQ(std::filesystem::exists(folder.Host("in.zip")), c.Archive);
  }
}

// Over a good archive, files that all fail while the archive is written (one that may not be
// read, a /proc file whose size the system does not tell) leave the good archive as it was and
// nothing else behind; the window says that nothing was archived and copies no password. The
// good archive was replaced by an empty one, with message 5.
TEST(CompressionJobNothingWritten, FilesThatAllFailDuringTheSaveLeaveTheOldArchive) {
  test_support::SharedTempFolder folder("sv_window_");
  if (test_support::RunningAsRoot() && !folder.Reachable()) GTEST_SKIP() << "/tmp is closed";
  std::ofstream(folder.Host("old.txt")) << "the old archive's file";
  std::ofstream(folder.Host("locked.txt")) << "secret";
  ::chmod(folder.Host("locked.txt").c_str(), 0);
  const std::string archive = folder.Host("good.zip");
  const std::vector<std::vector<std::string>> listings = {
      {folder.Host("locked.txt")}, {"/proc/self/status", "/proc/self/stat"}};
  for (const auto& listed : listings) {
    SCOPED_TRACE(listed.front());
    const std::optional<std::string> calls = RunWithFilePermissions([&] {
      TRecordingServices services;
      std::unique_ptr<TJobComponents> components = NewEngineComponents();
      TMainWindowModel model(services, *components, &SecureRandomBelow);
      model.FormFilesDropped({Utf8ToU16(folder.Host("old.txt"))});
      model.SetEdit2Text(Utf8ToU16(archive));
      model.SetEdit1Text(kPassword);
      model.Button3Click();
      if (services.Calls != std::vector<std::string>{"copy q1w2e3r4t5", kMsg6}) return std::string("no old archive");
      std::vector<std::u16string> items;
      for (const std::string& path : listed) items.push_back(Utf8ToU16(path));
      const std::string before = test_support::ReadAll(archive);
      TRecordingServices again;
      TMainWindowModel second(again, *components, &SecureRandomBelow);
      second.FormFilesDropped(items);
      second.SetEdit2Text(Utf8ToU16(archive));
      second.SetEdit1Text(kPassword);
      second.Button3Click();
      std::string all;
      for (const std::string& call : again.Calls) all += call + "\n";
      if (test_support::ReadAll(archive) != before) all += "the old archive was replaced\n";
      return all;
    });
    ASSERT_TRUE(calls) << "the job's child process failed";
    EXPECT_EQ(*calls, std::string("ask [既にZIPファイルがあります] 既存ファイルを上書きしますか。\n") +
                          kMsgNothing + "\n");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.Host()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"good.zip", "locked.txt", "old.txt"}));
    std::filesystem::remove(archive);
  }
}

// A list of paths that are all gone writes nothing and says so.
TEST_F(CompressionJobEngineTest, NothingLeftToArchiveIsNoSuccess) {
  // A password and an archive name are both given, yet nothing is copied to the clipboard and no
  // file is created, since there was nothing to write.
  Run({Folder.Host("gone.txt"), Folder.Host("also-gone")}, kPassword, Folder.Host("out.zip"));
  EXPECT_THAT(Services.Calls, ElementsAre(kMsgNothing));
  EXPECT_FALSE(Folder.Exists("out.zip"));
  EXPECT_TRUE(Model.Items().empty());
}

}  // namespace
