// What `sorvane-zip create` tells the user when things go wrong: paths in host form, the full
// temporary folder named, and a terminal that gets its echo back when the password prompt is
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
