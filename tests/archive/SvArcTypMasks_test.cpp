// Adding by mask over folders that hold more than plain files: hidden entries, fifos, sockets,
// unreadable subfolders, dangling links, link loops and names the engine cannot address.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "SvArcTypTestSupport.h"
#include "archive/SvExcept.h"

namespace {

using namespace svtest;

// A bound Unix socket at `path`, closed (the entry stays) when the test ends.
class TSocketEntry {
 public:
  explicit TSocketEntry(const fs::path& path) {
    FFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (FFd >= 0 && name.size() < sizeof address.sun_path) {
      name.copy(address.sun_path, name.size());
      FBound = bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
  }
  ~TSocketEntry() {
    if (FFd >= 0) close(FFd);
  }
  bool Bound() const { return FBound; }

 private:
  int FFd = -1;
  bool FBound = false;
};

class SvArchiveMasks : public testing::Test {
 protected:
  SvArchiveMasks() {
    tmp.File("base/plain.txt");
    archive.SetBaseDirectory(Eng(tmp.Path() / "base"));
    archive.RecordFailures();
  }
  std::vector<std::u16string> SortedNames() const {
    std::vector<std::u16string> names = archive.Names();
    std::sort(names.begin(), names.end());
    return names;
  }

  TTempFolder tmp;
  TMemoryStream stream;
  TTestArchive archive{&stream, u""};
};

TEST_F(SvArchiveMasks, FifoIsSkippedAsSystemEntryAndNeverOpened) {
  ASSERT_EQ(mkfifo((tmp.Path() / "base" / "pipe").c_str(), 0600), 0);
  archive.AddFiles(u"*.*", 0);
  EXPECT_EQ(archive.Names(), (std::vector<std::u16string>{u"plain.txt"}));
  // Admitted by the system attribute, it becomes an item; the search itself never opened it
  // (opening a fifo with no writer would block this test).
  archive.AddFiles(u"*.*", faSysFile);
  EXPECT_EQ(SortedNames(), (std::vector<std::u16string>{u"pipe", u"plain.txt"}));
}

TEST_F(SvArchiveMasks, SocketIsSkippedAsSystemEntry) {
  TSocketEntry socket(tmp.Path() / "base" / "sock");
  if (!socket.Bound()) GTEST_SKIP() << "cannot bind a Unix socket here";
  archive.AddFiles(u"*.*", 0);
  archive.AddFiles(u"sock", 0);
  EXPECT_EQ(archive.Names(), (std::vector<std::u16string>{u"plain.txt"}));
}

TEST_F(SvArchiveMasks, HiddenEntriesAndHiddenFoldersUnderRecursion) {
  tmp.File("base/.dot");
  tmp.File("base/.git/config");
  tmp.File("base/sub/inner.txt");
  archive.SetStoreOptions({soRecurse});
  archive.AddFiles(u"*.*", 0);
  EXPECT_EQ(SortedNames(), (std::vector<std::u16string>{u"plain.txt", u"sub/inner.txt"}));
  archive.ItemList().Clear();
  archive.AddFiles(u"*.*", faHidden);
  EXPECT_EQ(SortedNames(),
            (std::vector<std::u16string>{u".dot", u".git/config", u"plain.txt", u"sub/inner.txt"}));
}

TEST_F(SvArchiveMasks, DanglingLinkDoesNotExist) {
  fs::create_symlink(tmp.Path() / "nowhere", tmp.Path() / "base" / "dangling.txt");
  fs::create_symlink(tmp.Path() / "base" / "plain.txt", tmp.Path() / "base" / "link.txt");
  archive.AddFiles(u"*.txt", 0);
  archive.AddFiles(u"dangling.txt", 0);
  EXPECT_EQ(SortedNames(), (std::vector<std::u16string>{u"link.txt", u"plain.txt"}));
  EXPECT_TRUE(archive.failures.empty());
}

TEST_F(SvArchiveMasks, LinkLoopUnderRecursionEnds) {
  tmp.File("base/sub/inner.txt");
  fs::create_directory_symlink(tmp.Path() / "base", tmp.Path() / "base" / "sub" / "loop");
  archive.SetStoreOptions({soRecurse});
  archive.AddFiles(u"*.txt", 0);
  // Whatever the search makes of the loop, it ends and finds the real files.
  EXPECT_GE(archive.FindFile(u"plain.txt"), 0);
  EXPECT_GE(archive.FindFile(u"sub/inner.txt"), 0);
}

// Runs `body` with the rights of an ordinary user: in place when the tests already run as
// one, else in a child process that drops to "nobody" (permissions do not bind the
// superuser). Returns what `body` returned, or -1 when the child could not run it.
int AsOrdinaryUser(const std::function<int()>& body) {
  if (geteuid() != 0) return body();
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(255);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST_F(SvArchiveMasks, UnreadableSubfolderIsSkipped) {
  tmp.File("base/locked/secret.txt");
  tmp.File("base/open/visible.txt");
  for (const char* dir : {"", "base", "base/open"}) {
    fs::permissions(tmp.Path() / dir, fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  }
  fs::permissions(tmp.Path() / "base" / "locked", fs::perms::none);
  // The result is coded as a number so that a child process can hand it back.
  const int result = AsOrdinaryUser([this] {
    archive.SetStoreOptions({soRecurse});
    archive.AddFiles(u"*.txt", 0);
    const bool treeOk =
        SortedNames() == std::vector<std::u16string>{u"open/visible.txt", u"plain.txt"};
    archive.AddFiles(u"locked\\*.*", 0);
    return (treeOk ? 1 : 0) + 2 * archive.Count() + 10 * static_cast<int>(archive.failures.size());
  });
  if (result < 0) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(result, 1 + 2 * 2) << "1: tree as expected, 2 per item, 10 per failure";
}

TEST_F(SvArchiveMasks, UnaddressableNamesAreReportedAndTheRestIsAdded) {
  const std::string base = (tmp.Path() / "base").string();
  const std::vector<std::string> odd = {"bad\xFF.txt", "back\\slash.txt", "co:lon.txt"};
  for (const std::string& name : odd) std::ofstream(base + "/" + name) << "x";

  archive.AddFiles(u"*.txt", 0);
  EXPECT_EQ(archive.Names(), (std::vector<std::u16string>{u"plain.txt"}));
  ASSERT_EQ(archive.failures.size(), odd.size());
  std::vector<std::u16string> shown;
  for (const TFailure& f : archive.failures) {
    EXPECT_EQ(f.processType, ptAdd);
    EXPECT_EQ(f.errorClass, ecArchiveError);
    EXPECT_EQ(f.errorCode, 30);
    shown.push_back(f.diskName);
  }
  std::sort(shown.begin(), shown.end());
  std::vector<std::u16string> expected;
  // The byte that is not UTF-8 stays in the name as its escape (U+DCFF), for messages to show.
  for (const char* name : {"back\\slash.txt", "bad\xFF.txt", "co:lon.txt"}) {
    expected.push_back(U16(base + "/" + name));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);

  // Excluded by a mask that matches them as well, they are not reported.
  archive.failures.clear();
  archive.ItemList().Clear();
  archive.AddFilesEx(u"*.txt", u"*.txt", 0);
  EXPECT_EQ(archive.Count(), 0);
  EXPECT_TRUE(archive.failures.empty());
}

TEST(SvUnaddressableName, MessageShowsTheName) {
  EXPECT_STREQ(ESvUnaddressableName("/d/bad\xFF.txt").what(),
               "File name cannot be stored: /d/bad\xEF\xBF\xBD.txt");
  EXPECT_EQ(ESvUnaddressableName("x").ErrorCode(), 30);
}

}  // namespace
