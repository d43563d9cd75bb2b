// How `sorvane-zip create` delivers the archive: the old archive survives until the new one is
// complete, a link at the name is replaced and never followed, a full disk or a read-only
// folder fails with a message naming the file and leaves nothing behind, two runs on one name
// cannot both win, a kill at any moment leaves the old archive or none (never a part, never a
// stray file), and the archive never takes itself in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

constexpr const char* kPassword = "delivery-test-password";

TRunOptions Options(const std::string& folder, const std::string& tmp = "") {
  TRunOptions options;
  options.Env["SV_TEST_PW"] = kPassword;
  options.Folder = folder;
  if (!tmp.empty()) options.Env["TMPDIR"] = tmp;
  return options;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The stored names, as unzip lists them (an archive every reader must take).
std::vector<std::string> UnzipNames(const std::string& archive) {
  const TRunResult r = RunProgram("unzip", {"-Z1", archive});
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  std::vector<std::string> names = Lines(r.Out);
  std::sort(names.begin(), names.end());
  return names;
}

bool UnzipTestsClean(const std::string& archive) {
  return RunProgram("unzip", {"-tq", "-P", kPassword, archive}).Status == 0;
}

// ".out.zip." + 16 hexadecimal digits + ".tmp": where a file that replaces out.zip is named
// for an instant.
bool IsPrivateNameOfOutZip(const std::string& entry) {
  const std::string head = ".out.zip.";
  return entry.size() == head.size() + 16 + 4 && entry.rfind(head, 0) == 0 &&
         entry.compare(entry.size() - 4, 4, ".tmp") == 0 &&
         entry.find_first_not_of("0123456789abcdef", head.size()) == entry.size() - 4;
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FindTool({"unzip"})) GTEST_SKIP() << "unzip not available (it is the oracle)";
    dir.File("in/a.txt", TextBytes(30000, 1));
    dir.File("in/b.bin", RandomBytes(50000, 2));
    dir.Dir("tmp");
  }
  // A first archive at out.zip holding old.txt.
  void MakeOldArchive() {
    dir.File("old/old.txt", "the old archive's only file");
    const TRunResult r = RunSorvane(
        {"create", "out.zip", "old/old.txt", "--password-env", "SV_TEST_PW"}, Options(dir.Path()));
    ASSERT_EQ(r.Status, 0) << r.Err;
    oldBytes = ReadAll(dir.Path("out.zip"));
  }
  TempFolder dir;
  std::string oldBytes;
};

// "create good.zip typo --overwrite" used to empty good.zip: nothing to archive replaces
// nothing, and nothing written is a failure (status 1), not a partial archive (3).
TEST_F(Delivery, OverwriteWithNothingToArchiveKeepsTheOldArchive) {
  MakeOldArchive();
  const TRunResult r =
      RunSorvane({"create", "out.zip", "typo", "--password-env", "SV_TEST_PW", "--overwrite"},
                 Options(dir.Path()));
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("typo"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("left as it was"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadAll(dir.Path("out.zip")), oldBytes);
}

// The same when every listed file fails only while the archive is written: a file that may
// not be read, /proc files whose size the system does not tell. The good archive was replaced
// by an empty one of 22 bytes, status 3. Now it stays, a new name is not created, status 1,
// and nothing is left in the folder or the temporary folder.
TEST_F(Delivery, EveryFileFailingDuringTheSaveKeepsTheOldArchive) {
  MakeOldArchive();
  const test_support::SharedTempFolder shared("sv_delivery_");
  const auto write = [&](const std::string& rel, const std::string& content) {
    std::ofstream(shared.Host(rel), std::ios::binary) << content;
  };
  write("locked.txt", "secret");
  ::chmod(shared.Host("locked.txt").c_str(), 0);
  write("out.zip", oldBytes);
  const std::vector<std::vector<std::string>> listings = {
      {shared.Host("locked.txt")}, {"/proc/self/status", "/proc/self/stat"}};
  for (const auto& listed : listings) {
    for (const char* name : {"out.zip", "new.zip"}) {
      SCOPED_TRACE(listed.front() + " into " + name);
      std::vector<std::string> args{"create", shared.Host(name)};
      args.insert(args.end(), listed.begin(), listed.end());
      args.insert(args.end(), {"--password-env", "SV_TEST_PW", "--overwrite"});
      TRunOptions options = Options(shared.Host());
      const std::optional<TRunResult> r = RunSorvaneUnprivileged(args, shared, options);
      if (!r) GTEST_SKIP() << "running as root without setpriv, or /tmp is closed to others";
      EXPECT_EQ(r->Status, 1) << r->Err;
      EXPECT_NE(r->Err.find(std::string("out.zip") == name
                                ? "nothing to archive; " + shared.Host(name) + " is left as it was"
                                : std::string("nothing to archive; no archive written")),
                std::string::npos)
          << r->Err;
      EXPECT_EQ(ReadAll(shared.Host("out.zip")), oldBytes);
      std::set<std::string> names = Names(shared.Host());
      names.erase("sorvane-zip");  // the program's copy for the unprivileged run
      EXPECT_EQ(names, (std::set<std::string>{"locked.txt", "out.zip"}));
    }
  }
}

// Overwrite starts a new archive: the old entries are not carried over (under their old
// password), whatever the old file's rights.
TEST_F(Delivery, OverwriteReplacesTheOldArchiveAtTheEndAndAddsNothingToIt) {
  MakeOldArchive();
  ::chmod(dir.Path("out.zip").c_str(), 0444);
  const TRunResult r =
      RunSorvane({"create", "out.zip", "in", "--password-env", "SV_TEST_PW", "--overwrite"},
                 Options(dir.Path()));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(UnzipNames(dir.Path("out.zip")), (std::vector<std::string>{"in/a.txt", "in/b.bin"}));
  EXPECT_TRUE(UnzipTestsClean(dir.Path("out.zip")));
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in", "old", "out.zip", "tmp"}));
}

// A link at the archive name (here one that leads nowhere) is a name that exists: refused
// without --overwrite, replaced as a name with it; its destination is never created.
TEST_F(Delivery, LinkAtTheNameIsReplacedAndNeverFollowed) {
  ASSERT_EQ(::symlink("elsewhere/target.zip", dir.Path("out.zip").c_str()), 0);
  const TRunResult refused =
      RunSorvane({"create", "out.zip", "in", "--password-env", "SV_TEST_PW"}, Options(dir.Path()));
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("already exists"), std::string::npos) << refused.Err;
  EXPECT_TRUE(fs::is_symlink(dir.Path("out.zip")));

  const TRunResult r =
      RunSorvane({"create", "out.zip", "in", "--password-env", "SV_TEST_PW", "--overwrite"},
                 Options(dir.Path()));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_FALSE(fs::is_symlink(dir.Path("out.zip")));
  EXPECT_TRUE(UnzipTestsClean(dir.Path("out.zip")));
  EXPECT_FALSE(fs::exists(dir.Path("elsewhere")));
}

// A write the disk refuses: the message names the archive, the exit status is 1, the old
// archive is untouched, and no file is left in the folder or the temporary folder. The refusal
// comes from a file size limit (any user), and from a really full small tmpfs where the test
// may mount one.
TEST_F(Delivery, FullDiskFailsNamingTheFileAndLeavesTheOldArchive) {
  MakeOldArchive();
  dir.File("in/big.bin", RandomBytes(600000, 3));
  const std::string command = "trap '' XFSZ; ulimit -f 256; exec '" + SorvaneBinary() +
                              "' create out.zip in --password-env SV_TEST_PW --overwrite";
  const TRunResult r = RunProgram("sh", {"-c", command}, Options(dir.Path(), dir.Path("tmp")));
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find(dir.Path("out.zip")), std::string::npos) << r.Err;
  EXPECT_EQ(ReadAll(dir.Path("out.zip")), oldBytes);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in", "old", "out.zip", "tmp"}));
  EXPECT_TRUE(Names(dir.Path("tmp")).empty());

  if (::geteuid() != 0 || !FindTool({"unshare"})) {
    GTEST_SKIP() << "the tmpfs part needs root and unshare (mount namespace)";
  }
  dir.Dir("small");
  const std::string tmpfs =
      "mount -t tmpfs -o size=256k none small && cp out.zip small/out.zip && '" + SorvaneBinary() +
      "' create small/out.zip in --password-env SV_TEST_PW --overwrite; status=$?; "
      "cmp -s out.zip small/out.zip && [ \"$(ls -A small)\" = out.zip ] && exit $status; exit 99";
  const TRunResult full =
      RunProgram("unshare", {"-m", "sh", "-c", tmpfs}, Options(dir.Path(), dir.Path("tmp")));
  if (full.Status != 99 && full.Err.find("mount") != std::string::npos && full.Status != 1)
    GTEST_SKIP() << "no tmpfs could be mounted: " << full.Err;
  EXPECT_EQ(full.Status, 1) << full.Err;
  EXPECT_NE(full.Err.find("small/out.zip"), std::string::npos) << full.Err;
}

// The same with many small items compressed ahead on worker threads while the writer appends
// them: the refused append ends the save as on one thread, whatever the workers hold by then.
TEST_F(Delivery, FullDiskWhileManyItemsAreAppendedFailsAlikeOnAnyThreadCount) {
  MakeOldArchive();
  for (int i = 0; i < 300; ++i) dir.File("in/many/m" + std::to_string(i), RandomBytes(3000, i));
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const std::string command = "trap '' XFSZ; ulimit -f 256; exec '" + SorvaneBinary() +
                                "' create out.zip in --password-env SV_TEST_PW --overwrite " +
                                "--threads " + threads;
    const TRunResult r = RunProgram("sh", {"-c", command}, Options(dir.Path(), dir.Path("tmp")));
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find(dir.Path("out.zip")), std::string::npos) << r.Err;
    EXPECT_EQ(ReadAll(dir.Path("out.zip")), oldBytes);
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in", "old", "out.zip", "tmp"}));
    EXPECT_TRUE(Names(dir.Path("tmp")).empty());
  }
}

// Without a password the deflated data goes straight to the archive file, and a large item is
// deflated on several threads: a refused write there is the same failure, never an internal
// Deflate error, and never an item dropped from an archive that is then delivered.
TEST_F(Delivery, FullDiskFailsAlikeWithAndWithoutPasswordOnAnyThreadCount) {
  MakeOldArchive();
  dir.File("in/large.bin", RandomBytes(3 << 20, 4));
  for (const char* password : {"--password-env=SV_TEST_PW", "--no-password"}) {
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(std::string(password) + " --threads " + threads);
      const std::string command = "trap '' XFSZ; ulimit -f 2048; exec '" + SorvaneBinary() +
                                  "' create out.zip in --overwrite " + password + " --threads " +
                                  threads;
      const TRunResult r = RunProgram("sh", {"-c", command}, Options(dir.Path(), dir.Path("tmp")));
      EXPECT_EQ(r.Status, 1) << r.Err;
      EXPECT_NE(r.Err.find("Cannot write \"" + dir.Path("out.zip") + "\""), std::string::npos)
          << r.Err;
      EXPECT_EQ(r.Err.find("Deflate error"), std::string::npos) << r.Err;
      EXPECT_TRUE(ReadAll(dir.Path("out.zip")) == oldBytes) << "the old archive was replaced";
      EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in", "old", "out.zip", "tmp"}));
    }
  }
}

TEST_F(Delivery, ReadOnlyFolderFailsNamingTheFile) {
  dir.Dir("ro");
  std::vector<std::string> args{"create", dir.Path("ro/out.zip"), dir.Path("in"), "--password-env",
                                "SV_TEST_PW"};
  ::chmod(dir.Path("ro").c_str(), 0555);
  // Root writes into any folder: as root this runs as an unprivileged user.
  ::chmod(dir.Path().c_str(), 0777);
  const test_support::SharedTempFolder shared("sv_delivery_");
  const std::optional<TRunResult> run = RunSorvaneUnprivileged(args, shared, Options(dir.Path()));
  if (!run) GTEST_SKIP() << "running as root without setpriv, or /tmp is closed to others";
  const TRunResult& r = *run;
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find(dir.Path("ro/out.zip")), std::string::npos) << r.Err;
  EXPECT_TRUE(Names(dir.Path("ro")).empty());
}

// Two runs on one new name at once: exactly one archive is delivered, the other run fails with
// a message (the name appeared while it wrote, or already existed when it started).
TEST_F(Delivery, SecondRunOnTheSameNameFailsInsteadOfReplacing) {
  dir.File("in/c.txt", TextBytes(3u << 20, 4));
  TRunResult first, second;
  std::thread other([&] {
    second = RunSorvane({"create", "out.zip", "in", "--password-env", "SV_TEST_PW"},
                        Options(dir.Path()));
  });
  first =
      RunSorvane({"create", "out.zip", "in", "--password-env", "SV_TEST_PW"}, Options(dir.Path()));
  other.join();
  EXPECT_EQ((first.Status == 0) + (second.Status == 0), 1) << first.Err << second.Err;
  const TRunResult& loser = first.Status == 0 ? second : first;
  EXPECT_TRUE(loser.Err.find("appeared meanwhile") != std::string::npos ||
              loser.Err.find("already exists") != std::string::npos)
      << loser.Err;
  EXPECT_TRUE(UnzipTestsClean(dir.Path("out.zip")));
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in", "out.zip", "tmp"}));
}

// A run of sorvane-zip that stops at its password on standard input until the test gives it:
// everything the run does before it reads the password is done by then.
class TWaitingRun {
 public:
  TWaitingRun(const std::vector<std::string>& args, const std::string& folder,
              const std::string& errFile) {
    int in[2];
    if (::pipe(in) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
      std::freopen(errFile.c_str(), "w", stderr);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv{const_cast<char*>(SorvaneBinary().c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    FInput = in[1];
  }
  ~TWaitingRun() {
    if (FInput >= 0) ::close(FInput);
    if (FPid > 0) ::waitpid(FPid, nullptr, 0);
  }

  // Waits until the run blocks reading its standard input, as the system tells
  // (/proc/PID/syscall: the call's number and first argument); false when the system does not
  // tell.
  bool WaitUntilItReadsItsInput() {
    for (;;) {
      std::ifstream syscall("/proc/" + std::to_string(FPid) + "/syscall");
      std::string number, fd;
      if (!(syscall >> number)) return false;
      if (number == std::to_string(SYS_read) && syscall >> fd && fd == "0x0") return true;
      int status;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Gives the run its input and waits for its exit status.
  int Finish(const std::string& input) {
    (void)!::write(FInput, input.data(), input.size());
    ::close(FInput);
    FInput = -1;
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t FPid = -1;
  int FInput = -1;
};

// A run whose archive another run replaced after it began (both began on the same old
// archive) fails with a message and keeps the other run's archive. It replaced that archive
// with its own, status 0, and of five such runs one result survived, not always the last.
TEST_F(Delivery, RunWhoseTargetAnotherRunReplacedMeanwhileFails) {
  MakeOldArchive();
  const TempFolder logs;
  TWaitingRun first({"create", "out.zip", "in", "--password-stdin", "--overwrite"}, dir.Path(),
                    logs.Path("err.txt"));
  if (!first.WaitUntilItReadsItsInput())
    GTEST_SKIP() << "the system does not tell which call a process waits in";
  const TRunResult second = RunSorvane(
      {"create", "out.zip", "old", "--password-env", "SV_TEST_PW", "--overwrite"},
      Options(dir.Path()));
  ASSERT_EQ(second.Status, 0) << second.Err;
  const std::string secondBytes = ReadAll(dir.Path("out.zip"));
  ASSERT_NE(secondBytes, oldBytes);

  EXPECT_EQ(first.Finish(std::string(kPassword) + "\n"), 1);
  const std::string err = ReadAll(logs.Path("err.txt"));
  EXPECT_NE(err.find("Cannot create file \"" + dir.Path("out.zip") +
                     "\". The file of that name changed meanwhile"),
            std::string::npos)
      << err;
  EXPECT_EQ(ReadAll(dir.Path("out.zip")), secondBytes);
  EXPECT_EQ(UnzipNames(dir.Path("out.zip")), std::vector<std::string>{"old/old.txt"});
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in", "old", "out.zip", "tmp"}));
}

// Five runs over one old archive at once, however they meet: every run succeeds or fails
// with that message, what has the name is a complete archive that a successful run wrote, and
// nothing is left behind.
TEST_F(Delivery, ConcurrentRunsOverOneArchiveLeaveOneCompleteResult) {
  MakeOldArchive();
  constexpr int kRuns = 5;
  for (int i = 0; i < kRuns; ++i) dir.File("in" + std::to_string(i) + "/f.txt", TextBytes(200000, i));
  TRunResult results[kRuns];
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      results[i] = RunSorvane({"create", "out.zip", "in" + std::to_string(i), "--password-env",
                               "SV_TEST_PW", "--overwrite"},
                              Options(dir.Path()));
    });
  }
  for (std::thread& run : runs) run.join();
  std::set<std::string> winners;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(i);
    if (results[i].Status == 0) {
      winners.insert("in" + std::to_string(i) + "/f.txt");
      continue;
    }
    EXPECT_EQ(results[i].Status, 1) << results[i].Err;
    EXPECT_NE(results[i].Err.find("changed meanwhile"), std::string::npos) << results[i].Err;
  }
  ASSERT_FALSE(winners.empty());
  ASSERT_TRUE(UnzipTestsClean(dir.Path("out.zip")));
  const std::vector<std::string> names = UnzipNames(dir.Path("out.zip"));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(winners.count(names.front()), 1u) << names.front();
  std::set<std::string> expected{"in", "old", "out.zip", "tmp"};
  for (int i = 0; i < kRuns; ++i) expected.insert("in" + std::to_string(i));
  EXPECT_EQ(Names(dir.Path()), expected);
}

// A run killed at a random moment, a few hundred times, for a new name and over an old
// archive: what has the name is always the old archive, or nothing (new name), or the complete
// new archive; nothing appears in the temporary folder. In the folder, the one thing a kill can
// leave is the complete new archive under its hidden private name, when it lands in the instant
// between the two steps of replacing a file; the next run on that name removes it.
TEST_F(Delivery, KillAtAnyMomentLeavesTheOldArchiveOrNone) {
  MakeOldArchive();
  const std::string oldArchive = oldBytes;
  std::mt19937 random(20240611);
  // How long one run takes here, to spread the kills over it: the quickest of a few runs, since
  // the first one also pays for a cold start and a busy machine slows any one of them.
  long long runMicros = 0;
  for (int probe = 0; probe < 3; ++probe) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(RunSorvane({"create", "probe.zip", "in", "--password-env", "SV_TEST_PW"},
                         Options(dir.Path()))
                  .Status,
              0);
    const long long micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    runMicros = probe == 0 ? micros : std::min(runMicros, micros);
    fs::remove(dir.Path("probe.zip"));
  }

  int completed = 0, killed = 0, privateNamesLeft = 0;
  std::set<std::string> privateNamesSeen;
  for (int i = 0; i < 240; ++i) {
    const bool overwrite = i % 2 == 1;
    const std::string name = overwrite ? "out.zip" : "new.zip";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
      ::setenv("SV_TEST_PW", kPassword, 1);
      ::setenv("TMPDIR", dir.Path("tmp").c_str(), 1);
      std::freopen("/dev/null", "w", stderr);
      std::vector<const char*> argv{SorvaneBinary().c_str(), "create",    name.c_str(), "in",
                                    "--password-env",        "SV_TEST_PW"};
      if (overwrite) argv.push_back("--overwrite");
      argv.push_back(nullptr);
      ::execv(argv[0], const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * runMicros + 1)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << i;
      ++completed;
    } else {
      ++killed;
    }

    const std::string path = dir.Path(name);
    if (fs::exists(path) && !(overwrite && ReadAll(path) == oldArchive)) {
      ASSERT_TRUE(UnzipTestsClean(path)) << "run " << i << ": a damaged " << name;
      ASSERT_EQ(UnzipNames(path), (std::vector<std::string>{"in/a.txt", "in/b.bin"})) << i;
    }
    if (!overwrite) fs::remove(path);
    if (overwrite && ReadAll(path) != oldArchive) {  // the new archive won: back to the old one
      std::ofstream(path, std::ios::binary | std::ios::trunc) << oldArchive;
    }
    // A private name of out.zip left by a killed overwrite run stays until the next overwrite
    // run that completes; the runs on new.zip in between leave it alone.
    for (const std::string& entry : Names(dir.Path())) {
      if (entry == "in" || entry == "old" || entry == "out.zip" || entry == "tmp") continue;
      ASSERT_TRUE(IsPrivateNameOfOutZip(entry)) << "run " << i << " left " << entry;
      if (!privateNamesSeen.insert(entry).second) continue;
      ASSERT_TRUE(overwrite) << "run " << i << " on new.zip left " << entry;
      ASSERT_TRUE(UnzipTestsClean(dir.Path(entry))) << "run " << i << " left a part in " << entry;
      ++privateNamesLeft;
    }
    ASSERT_TRUE(Names(dir.Path("tmp")).empty()) << "run " << i;
  }
  // The kills must have hit runs at work, and some runs must have come through.
  EXPECT_GT(killed, 60);
  EXPECT_GT(completed, 0);
  // A run that completes removes what killed runs left under a private name.
  ASSERT_EQ(RunSorvane({"create", "out.zip", "in", "--password-env", "SV_TEST_PW", "--overwrite"},
                       Options(dir.Path()))
                .Status,
            0);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in", "old", "out.zip", "tmp"}))
      << privateNamesLeft << " private names were left";
}

// A folder link leading back up reaches the archive's own folder; neither the file being
// written nor the old archive (with --overwrite) is taken in through the link, whose path
// names the archive in another spelling. The loop itself is named (status 3): the link back
// to the listed folder is not followed a second time.
TEST_F(Delivery, ArchiveNeverContainsItselfThroughALinkLoop) {
  dir.Dir("t/d");
  dir.File("t/d/file.txt", "content");
  ASSERT_EQ(::symlink("../..", dir.Path("t/d/up").c_str()), 0);
  for (bool overwrite : {false, true}) {
    std::vector<std::string> args{"create", "out.zip", "t", "--password-env", "SV_TEST_PW"};
    if (overwrite) args.push_back("--overwrite");
    const TRunResult r = RunSorvane(args, Options(dir.Path()));
    ASSERT_EQ(r.Status, 3) << r.Err;
    EXPECT_NE(r.Err.find("t/d/up/t/ (the link leads to a folder that is archived already)"),
              std::string::npos)
        << r.Err;
    const std::vector<std::string> names = UnzipNames(dir.Path("out.zip"));
    EXPECT_NE(std::find(names.begin(), names.end(), "t/d/up/in/a.txt"), names.end());
    for (const std::string& name : names)
      EXPECT_EQ(name.find("out.zip"), std::string::npos) << name;
    EXPECT_TRUE(UnzipTestsClean(dir.Path("out.zip")));
  }
}

}  // namespace
