// Delivery of a new file under its final name: invisible until delivered, delivered in one
// step, refused or replacing as asked, links replaced as names and never followed, nothing
// left behind by a file that was not delivered, errors that name the target.
#include "platform/Delivery.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "TestFolder.h"
#include "platform/Exceptions.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  while (const dirent* e = d ? ::readdir(d) : nullptr) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  if (d) ::closedir(d);
  return names;
}

std::string Content(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(TDeliveryFile& file, const std::string& data) {
  file.Stream().WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

TEST(Delivery, NewFileIsInvisibleUntilDeliveredAndThenComplete) {
  TestFolder t;
  t.File("keep.txt", "x");
  {
    TDeliveryFile file(t.Engine("out.zip"));
    Write(file, "new archive");
    EXPECT_EQ(Names(t.Host()), std::set<std::string>{"keep.txt"});
    file.Deliver(false);
    EXPECT_EQ(Content(t.Host("out.zip")), "new archive");
    // The stream stays on the delivered file.
    file.Stream().SetPosition(0);
    char head[3];
    file.Stream().ReadBuffer(head, 3);
    EXPECT_EQ(std::string(head, 3), "new");
  }
  EXPECT_EQ(Names(t.Host()), (std::set<std::string>{"keep.txt", "out.zip"}));
}

TEST(Delivery, FileThatIsNotDeliveredLeavesNothing) {
  TestFolder t;
  t.File("out.zip", "old");
  {
    TDeliveryFile file(t.Engine("out.zip"));
    Write(file, "half of a new archive");
  }
  EXPECT_EQ(Names(t.Host()), std::set<std::string>{"out.zip"});
  EXPECT_EQ(Content(t.Host("out.zip")), "old");
}

// Without replace, whatever has the name by then wins: a file, a folder, a link to something or
// to nothing. The name is left exactly as it was.
TEST(Delivery, WithoutReplaceAnythingAtTheNameMakesDeliveryFail) {
  TestFolder t;
  t.File("file.zip", "old");
  t.Dir("folder.zip");
  t.Link("missing/target.zip", "dangling.zip");
  t.Link("file.zip", "link.zip");
  for (const char* name : {"file.zip", "folder.zip", "dangling.zip", "link.zip"}) {
    TDeliveryFile file(t.Engine(name));
    Write(file, "new");
    try {
      file.Deliver(false);
      ADD_FAILURE() << name << " was replaced";
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find(t.Host(name)), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Content(t.Host("file.zip")), "old");
  EXPECT_FALSE(t.Exists("missing"));
  EXPECT_EQ(Names(t.Host()),
            (std::set<std::string>{"file.zip", "folder.zip", "dangling.zip", "link.zip"}));
}

TEST(Delivery, ReplaceTakesTheNameOfAFileAndKeepsItsPermissions) {
  TestFolder t;
  t.File("out.zip", "old", 0640);
  TDeliveryFile file(t.Engine("out.zip"));
  Write(file, "new");
  EXPECT_EQ(Content(t.Host("out.zip")), "old");
  file.Deliver(true);
  EXPECT_EQ(Content(t.Host("out.zip")), "new");
  struct stat st;
  ASSERT_EQ(::stat(t.Host("out.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(t.Host()), std::set<std::string>{"out.zip"});
}

// A link at the name is replaced as a name: what it leads to is neither written nor created.
TEST(Delivery, ReplaceNeverFollowsALink) {
  TestFolder t;
  t.Dir("elsewhere");
  t.File("elsewhere/real.zip", "untouched");
  t.Link("elsewhere/real.zip", "link.zip");
  t.Link("elsewhere/missing.zip", "dangling.zip");
  for (const char* name : {"link.zip", "dangling.zip"}) {
    TDeliveryFile file(t.Engine(name));
    Write(file, "new");
    file.Deliver(true);
    struct stat st;
    ASSERT_EQ(::lstat(t.Host(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(Content(t.Host(name)), "new");
  }
  EXPECT_EQ(Content(t.Host("elsewhere/real.zip")), "untouched");
  EXPECT_EQ(Names(t.Host("elsewhere")), std::set<std::string>{"real.zip"});
}

// What a program killed between the two steps of a replacement leaves (the new file under a
// private name) is removed by the next delivery to that target, unless a live program still
// holds it; other names are never touched.
TEST(Delivery, PrivateNamesOfDeadProgramsAreRemoved) {
  TestFolder t;
  t.File(".out.zip.0123456789abcdef.tmp", "left by a killed run");
  t.File(".out.zip.fedcba9876543210.tmp", "held by a live run");
  t.File(".other.zip.0123456789abcdef.tmp", "another target's");
  t.File(".out.zip.notours.tmp", "not a private name");
  const int held = ::open(t.Host(".out.zip.fedcba9876543210.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t pid = ::fork();  // the lock belongs to another program
  if (pid == 0) {
    TDeliveryFile file(t.Engine("out.zip"));
    Write(file, "new");
    file.Deliver(true);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(held);
  EXPECT_EQ(Names(t.Host()),
            (std::set<std::string>{".out.zip.fedcba9876543210.tmp",
                                   ".other.zip.0123456789abcdef.tmp", ".out.zip.notours.tmp",
                                   "out.zip"}));
}

// Delivery over what was noted when the run began: it replaces that very entry while the name
// still holds it unchanged, and otherwise fails and leaves the name as it is (another run's
// archive moved onto it, the old file rewritten, touched or removed, a file at a name noted
// free). Two runs that began on the same old archive used to both succeed, the later one
// silently replacing the earlier one's result.
TEST(Delivery, OverANotedTargetOnlyWhileItIsUnchanged) {
  struct Case {
    const char* Name;
    bool Exists;  // out.zip exists when the state is noted
    std::function<void(const TestFolder&)> Meanwhile;
    bool Delivered;
    const char* Message;  // part of the failure's message
  };
  const Case cases[] = {
      {"unchanged", true, [](const TestFolder&) {}, true, ""},
      {"another run's archive moved onto it", true,
       [](const TestFolder& t) {
         t.File("other.zip", "another run");
         ASSERT_EQ(::rename(t.Host("other.zip").c_str(), t.Host("out.zip").c_str()), 0);
       },
       false, "changed meanwhile"},
      {"rewritten in place", true, [](const TestFolder& t) { t.File("out.zip", "rewritten"); },
       false, "changed meanwhile"},
      {"touched", true,
       [](const TestFolder& t) {
         const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, t.Host("out.zip").c_str(), times, 0), 0);
       },
       false, "changed meanwhile"},
      {"removed", true, [](const TestFolder& t) { ::unlink(t.Host("out.zip").c_str()); }, false,
       "changed meanwhile"},
      {"free and still free", false, [](const TestFolder&) {}, true, ""},
      {"free, then taken", false, [](const TestFolder& t) { t.File("out.zip", "another run"); },
       false, "appeared meanwhile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestFolder t;
    if (c.Exists) t.File("out.zip", "old");
    const TNameState noted = NameStateOf(t.Engine("out.zip"));
    EXPECT_EQ(noted.Exists, c.Exists);
    TDeliveryFile file(t.Engine("out.zip"));
    Write(file, "new");
    c.Meanwhile(t);
    const bool existsBefore = t.Exists("out.zip");
    const std::string before = existsBefore ? Content(t.Host("out.zip")) : "";
    try {
      file.Deliver(noted);
      EXPECT_TRUE(c.Delivered);
      EXPECT_EQ(Content(t.Host("out.zip")), "new");
    } catch (const EFCreateError& e) {
      EXPECT_FALSE(c.Delivered) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(t.Host("out.zip")), std::string::npos) << e.what();
      EXPECT_EQ(t.Exists("out.zip"), existsBefore);
      if (existsBefore) {
        EXPECT_EQ(Content(t.Host("out.zip")), before);
      }
    }
    const std::set<std::string> expected =
        t.Exists("out.zip") ? std::set<std::string>{"out.zip"} : std::set<std::string>{};
    EXPECT_EQ(Names(t.Host()), expected);
  }
}

// A link noted at the name is replaced as a name while it is the same link.
TEST(Delivery, OverANotedLinkReplacesItAsAName) {
  TestFolder t;
  t.File("real.zip", "untouched");
  t.Link("real.zip", "out.zip");
  const TNameState noted = NameStateOf(t.Engine("out.zip"));
  ASSERT_TRUE(noted.Exists);
  TFileState real;
  ASSERT_TRUE(FileStateOf(t.Engine("real.zip"), real));
  EXPECT_NE(noted.State.Identity, real.Identity);  // the link itself, not what it leads to
  TDeliveryFile file(t.Engine("out.zip"));
  Write(file, "new");
  file.Deliver(noted);
  struct stat st;
  ASSERT_EQ(::lstat(t.Host("out.zip").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Content(t.Host("real.zip")), "untouched");
}

TEST(Delivery, NewFileIdentityIsItsOwn) {
  TestFolder t;
  t.File("out.zip", "old");
  TFileState old;
  ASSERT_TRUE(FileStateOf(t.Engine("out.zip"), old));
  TDeliveryFile file(t.Engine("out.zip"));
  EXPECT_NE(file.Identity(), old.Identity);
  file.Deliver(true);
  TFileState now;
  ASSERT_TRUE(FileStateOf(t.Engine("out.zip"), now));
  EXPECT_EQ(now.Identity, file.Identity());
}

TEST(Delivery, FolderThatTakesNoFileFailsNamingTheTarget) {
  TestFolder t;
  try {
    TDeliveryFile file(t.Engine("no/such/folder/out.zip"));
    ADD_FAILURE() << "created";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("no/such/folder/out.zip"), std::string::npos) << e.what();
  }
  t.Dir("ro", 0555);
  EXPECT_TRUE(RunUnprivileged(t, [&] {
    try {
      TDeliveryFile file(t.Engine("ro/out.zip"));
      return false;
    } catch (const EFCreateError& e) {
      return std::string(e.what()).find("ro/out.zip") != std::string::npos;
    }
  }));
  EXPECT_TRUE(Names(t.Host("ro")).empty());
}

// A write the disk refuses (here a file size limit, as a full disk or a quota would) names the
// file being delivered, not "a stream".
TEST(Delivery, WriteErrorNamesTheTarget) {
  TestFolder t;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TDeliveryFile file(t.Engine("out.zip"));
      Write(file, std::string(8192, 'x'));
    } catch (const EWriteError& e) {
      ::_exit(std::string(e.what()).find(t.Host("out.zip")) != std::string::npos ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Names(t.Host()).empty());
}

TEST(Delivery, NameExistsSeesEveryKindOfEntryAndLinksAsThemselves) {
  TestFolder t;
  t.File("f");
  t.Dir("d");
  t.Link("nowhere", "dangling");
  EXPECT_TRUE(NameExists(t.Engine("f")));
  EXPECT_TRUE(NameExists(t.Engine("d")));
  EXPECT_TRUE(NameExists(t.Engine("dangling")));
  EXPECT_FALSE(NameExists(t.Engine("absent")));
}

}  // namespace
