// What `sorvane-zip create` does to keep the password to itself and to refuse one nobody could
// type: the process is closed to other processes of the user (non-dumpable), the variable
// named by --password-env leaves the environment once read, and a password with a control
// character, one that is not UTF-8 or one beyond 64 KiB is refused from every source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

// sorvane-zip started with its standard input and error on the given descriptors; the caller
// waits for it.
pid_t Start(const std::vector<std::string>& argv, int in, int err,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(err, 2);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls `done` until it holds; false after a minute (the program did not get there at all).
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

uid_t OwnerOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// The real user id in /proc/PID/status, which everyone may read.
uid_t RealUserOf(pid_t pid) {
  const std::string status = ReadAll("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nUid:");
  return at == std::string::npos ? static_cast<uid_t>(-1)
                                 : static_cast<uid_t>(std::stoul(status.substr(at + 5)));
}

// A core dump or another process of the user could read the password out of a dumpable
// process; the kernel gives the /proc files of a non-dumpable one to root. The program waits
// at its password (standard input stays open), run by a user other than root.
TEST(Secrets, TheProcessIsNotDumpable) {
  test_support::SharedTempFolder shared("sv_secrets_");
  std::string program = SorvaneBinary();
  std::vector<std::string> argv{program};
  if (test_support::RunningAsRoot()) {
    if (!FindTool({"setpriv"}) || !shared.Reachable())
      GTEST_SKIP() << "running as root without setpriv, or /tmp is closed to others";
    program = shared.Host("sorvane-zip");
    fs::copy_file(SorvaneBinary(), program);
    ::chmod(program.c_str(), 0755);
    argv = {"setpriv", "--reuid=" + std::to_string(test_support::kUnprivilegedId),
            "--regid=" + std::to_string(test_support::kUnprivilegedId), "--clear-groups",
            program};
  }
  std::ofstream(shared.Host("a.txt")) << "a";
  argv.insert(argv.end(), {"create", shared.Host("out.zip"), shared.Host("a.txt"),
                           "--password-stdin"});
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Start(argv, in[0], devNull);
  ::close(in[0]);
  ::close(devNull);
  const std::string proc = "/proc/" + std::to_string(pid);
  // A change of user makes a process non-dumpable until it starts a program: the files count
  // only once sorvane-zip runs.
  const bool started = Eventually([&] {
    const std::string cmdline = ReadAll(proc + "/cmdline");
    return cmdline.compare(0, program.size() + 1, std::string(program) + '\0') == 0;
  });
  const bool closed = Eventually([&] { return OwnerOf(proc + "/environ") == 0; });
  const uid_t user = RealUserOf(pid);
  const uid_t owner = OwnerOf(proc + "/environ");
  ::close(in[1]);  // an empty password: the program ends
  Wait(pid);
  ASSERT_TRUE(started);
  EXPECT_NE(user, 0u);
  EXPECT_TRUE(closed) << proc << "/environ stays with user " << owner;
}

// The value of --password-env used to stay in the environment for the program's whole run,
// readable in /proc/PID/environ. The program's standard error is a pipe with room for its
// first message (the warning about the short password, written once the password is read)
// and none for the next, so it waits there while its environment is read.
TEST(Secrets, ThePasswordVariableLeavesTheEnvironment) {
  TempFolder dir;
  dir.File("a.txt", "a");
  const std::string password = "hunter2x";  // short: the warning comes
  int err[2], in[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const int capacity = ::fcntl(err[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 4096);
  const size_t room = 100;  // the warning is shorter, a "not archived" line is longer
  const std::string filler(static_cast<size_t>(capacity) - room, 'x');
  ASSERT_EQ(::write(err[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  const pid_t pid =
      Start({SorvaneBinary(), "create", dir.Path("out.zip"), dir.Path("a.txt"),
             dir.Path("gone-but-listed-with-a-long-name.txt"), "--password-env", "SV_SECRET"},
            in[0], err[1], {{"SV_SECRET", password}});
  ::close(err[1]);
  ::close(in[0]);
  ::close(in[1]);
  const bool warned = Eventually([&] {
    int queued = 0;
    return ::ioctl(err[0], FIONREAD, &queued) == 0 && queued > static_cast<int>(filler.size());
  });
  // Root reads a non-dumpable process's environment; another user gets nothing at all.
  const std::string environment = ReadAll("/proc/" + std::to_string(pid) + "/environ");
  std::string messages;
  char buffer[65536];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
    messages.append(buffer, static_cast<size_t>(n));
  ::close(err[0]);
  EXPECT_EQ(Wait(pid), 3);
  ASSERT_TRUE(warned);
  EXPECT_NE(messages.find("warning: the password is shorter"), std::string::npos);
  if (test_support::RunningAsRoot()) {
    EXPECT_NE(environment.find("PATH="), std::string::npos);
  }
  EXPECT_EQ(environment.find(password), std::string::npos);
}

// Control characters cannot be typed into Explorer's or 7-Zip's password field; a password
// that is not UTF-8 is called that (it used to be "characters that code page 1252 cannot
// represent"); the limit of 64 KiB holds for the environment as for standard input.
TEST(Secrets, PasswordsNobodyCouldTypeAreRefusedFromEverySource) {
  struct Case {
    const char* What;
    std::string Password;
    bool FromEnvironment;
    const char* Message;  // part of the refusal; nullptr: accepted
  };
  const Case cases[] = {
      {"tab", "correct\thorse battery", true, "holds a control character"},
      {"tab on standard input", "correct\thorse battery", false, "holds a control character"},
      {"escape", "correct\x1b[31mhorse", true, "holds a control character"},
      {"NUL", std::string("correct\0horse battery", 21), false, "holds a control character"},
      {"DEL", "correct\x7fhorse battery", true, "holds a control character"},
      {"C1 NEL (U+0085)", "correct\xC2\x85horse battery", true, "holds a control character"},
      {"Latin-1 byte", "caf\xE9-password-123", true, "is not valid UTF-8"},
      {"cut sequence", "password-123-\xE7\xA7", false, "is not valid UTF-8"},
      {"overlong slash", "pass\xC0\xAFword-123", true, "is not valid UTF-8"},
      {"64 KiB + 1", std::string(65537, 'p'), true, "is longer than 65536 bytes"},
      {"64 KiB", std::string(65536, 'p'), true, nullptr},
      {"non-breaking space", "correct\xC2\xA0horse battery", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TempFolder dir;
    dir.File("a.txt", "alpha");
    TRunOptions options;
    std::vector<std::string> args{"create", dir.Path("out.zip"), dir.Path("a.txt")};
    if (c.FromEnvironment) {
      options.Env["SV_TEST_PW"] = c.Password;
      args.insert(args.end(), {"--password-env", "SV_TEST_PW"});
    } else {
      options.Input = c.Password + "\n";
      args.push_back("--password-stdin");
    }
    options.Env["SORVANE_CODEPAGES"] = "1252,850";
    const TRunResult r = RunSorvane(args, options);
    if (!c.Message) {
      EXPECT_EQ(r.Status, 0) << r.Err;
      continue;
    }
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
    EXPECT_FALSE(fs::exists(dir.Path("out.zip")));
  }
}

}  // namespace
