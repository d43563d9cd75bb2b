// What `sorvane-zip create` tells the user when things go wrong: paths in host form (bytes that
// are not UTF-8 as \xNN), the full temporary folder named, files of /proc and /sys named for
// what they are, and a terminal that gets its echo back when the password prompt is
// interrupted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

TEST(Messages, FailuresNamePathsInHostForm) {
  TempFolder dir;
  dir.File("a.txt", "a");
  const TRunResult r = RunSorvane(
      {"create", dir.Path("no-such-folder/out.zip"), dir.Path("a.txt"), "--no-password"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("\"" + dir.Path("no-such-folder/out.zip") + "\""), std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Err.find('\\'), std::string::npos) << r.Err;
}

// Nothing of a save goes to the temporary folder when the archive is a file of its own: a large
// encrypted item that does not compress is deflated into the new archive and then stored there,
// read a second time, so a full temporary folder stops nothing, on one thread or on several.
TEST(Messages, AFullTemporaryFolderStopsNothing) {
  if (!FindTool({"unshare"})) GTEST_SKIP() << "unshare (util-linux) not available";
  TempFolder dir;
  dir.File("big.bin", RandomBytes(12u << 20, 7));
  dir.File("small.txt", "small");
  dir.Dir("tmp");
  for (const char* threads : {"1", "2", "4"}) {
    const std::string out = dir.Path(std::string("out") + threads + ".zip");
    // A private mount namespace with a 2 MiB file system as the temporary folder.
    const std::string script =
        "mount -t tmpfs -o size=2m tmpfs '" + dir.Path("tmp") + "' || exit 99; TMPDIR='" +
        dir.Path("tmp") + "' exec '" + SorvaneBinary() + "' create '" + out + "' '" +
        dir.Path("big.bin") + "' '" + dir.Path("small.txt") +
        "' --password-env SV_TEST_PW --threads " + threads;
    TRunOptions options;
    options.Env["SV_TEST_PW"] = "correct horse battery";
    const TRunResult r = RunProgram("unshare", {"-Urm", "sh", "-c", script}, options);
    if (r.Status == 99 || (r.Status != 0 && r.Err.find("unshare") != std::string::npos))
      GTEST_SKIP() << "no private mount namespace here: " << r.Err;
    EXPECT_EQ(r.Status, 0) << threads << " threads: " << r.Err;
    const TRunResult listed = RunSorvane({"list", out});
    EXPECT_NE(listed.Out.find("big.bin"), std::string::npos) << listed.Out;
    EXPECT_NE(listed.Out.find("small.txt"), std::string::npos) << listed.Out;
  }
}

// Two files whose names hold bytes that are not UTF-8 used to be named alike, each byte shown
// as U+FFFD; each is named by its own bytes, as `list` shows them.
TEST(Messages, NamesThatAreNotUtf8AreShownByTheirBytes) {
  TempFolder dir;
  dir.File("in/ok.txt", "ok");
  dir.File("in/x\x80y.txt", "a");
  dir.File("in/x\x81y.txt", "b");
  const TRunResult r =
      RunSorvane({"create", dir.Path("out.zip"), dir.Path("in"), "--no-password"});
  EXPECT_EQ(r.Status, 3) << r.Err;
  for (const char* shown : {"in/x\\x80y.txt (", "in/x\\x81y.txt ("})
    EXPECT_NE(r.Err.find("not archived: " + dir.Path(shown)), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("\xEF\xBF\xBD"), std::string::npos) << r.Err;
}

// Files of /proc and /sys report a size (0, or a page) that is not what reading them gives:
// they are named as such, not as files that changed while they were read.
TEST(Messages, FilesTheSystemMakesUpAreNamedAsSuch) {
  TempFolder dir;
  dir.File("a.txt", "a");
  std::vector<std::string> made = {"/proc/self/status", "/proc/cpuinfo"};
  for (const char* candidate :
       {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"}) {
    if (fs::is_regular_file(candidate) && ::access(candidate, R_OK) == 0) {
      made.push_back(candidate);
      break;
    }
  }
  std::vector<std::string> args = {"create", dir.Path("out.zip"), dir.Path("a.txt")};
  args.insert(args.end(), made.begin(), made.end());
  args.push_back("--no-password");
  const TRunResult r = RunSorvane(args);
  EXPECT_EQ(r.Status, 3) << r.Err;
  for (const std::string& path : made) {
    EXPECT_NE(r.Err.find("not archived: " + path + " (the system does not tell the size"),
              std::string::npos)
        << path << "\n"
        << r.Err;
  }
  EXPECT_EQ(r.Err.find("changed while it was read"), std::string::npos) << r.Err;
  EXPECT_EQ(Lines(r.Err).size(), made.size()) << r.Err;
}

// Ctrl-C while the password is typed (echo off) ends the program as an interrupt does, and
// the terminal echoes again.
TEST(Messages, InterruptAtThePasswordPromptRestoresTheEcho) {
  TempFolder dir;
  dir.File("a.txt", "a");
  const std::string driver =
      "import os, pty, sys, termios, time\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    os.execv(sys.argv[1], [sys.argv[1], 'create', sys.argv[2], sys.argv[3],"
      " '--password-stdin'])\n"
      "seen = b''\n"
      "deadline = time.time() + 20\n"
      "while b'Password:' not in seen and time.time() < deadline:\n"
      "    seen += os.read(fd, 100)\n"
      "asking = termios.tcgetattr(fd)[3] & termios.ECHO\n"
      "os.write(fd, b'\\x03')\n"
      "_, status = os.waitpid(pid, 0)\n"
      "after = termios.tcgetattr(fd)[3] & termios.ECHO\n"
      "print(bool(asking), bool(after), os.WIFSIGNALED(status))\n";
  const TRunResult r = RunProgram(
      "python3", {"-c", driver, SorvaneBinary(), dir.Path("out.zip"), dir.Path("a.txt")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "False True True\n");
  EXPECT_FALSE(fs::exists(dir.Path("out.zip")));
}

}  // namespace
