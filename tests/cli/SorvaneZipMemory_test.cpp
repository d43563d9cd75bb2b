// Memory that runs out (an address-space limit, as `ulimit -v` sets): the save ends with a
// clear message and status 1, the old archive intact and nothing left beside it, or it succeeds
// with every file in the archive; it never aborts, and no file is left out for want of memory.
// Many threads asked for on a large file make the limit bite; fewer than asked are started when
// the system refuses their stacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

TEST(Memory, AnAddressSpaceLimitFailsTheSaveCleanlyOrNotAtAll) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
#endif
  if (!FindTool({"prlimit"})) GTEST_SKIP() << "prlimit (util-linux) not available";
  TempFolder dir;
  dir.File("in/large.bin", TextBytes(20u << 20, 1) + RandomBytes(20u << 20, 2));
  for (int i = 0; i < 50; ++i) dir.File("in/f" + std::to_string(i) + ".txt", TextBytes(5000, i));
  dir.File("old.txt", "the old archive");
  TRunOptions options;
  options.Env["SV_TEST_PW"] = "memory-limit-password";
  bool failedOnce = false;
  for (const int mib : {48, 96, 192, 384}) {
    for (const char* threads : {"1", "64"}) {
      const std::string label = std::to_string(mib) + " MiB, " + threads + " threads";
      const std::string archive = dir.Path("out.zip");
      fs::remove(archive);
      ASSERT_EQ(RunSorvane({"create", archive, dir.Path("old.txt"), "--no-password"}).Status, 0);
      const std::string old = ReadAll(archive);
      const TRunResult r = RunProgram(
          "prlimit", {"--as=" + std::to_string(int64_t{mib} << 20), SorvaneBinary(), "create",
                      archive, dir.Path("in"), "--password-env", "SV_TEST_PW", "--threads",
                      threads, "--overwrite"},
          options);
      ASSERT_TRUE(r.Status == 0 || r.Status == 1) << label << ": status " << r.Status << "\n"
                                                  << r.Err;
      EXPECT_EQ(r.Err.find("bad_alloc"), std::string::npos) << label << ": " << r.Err;
      EXPECT_EQ(r.Err.find("not archived"), std::string::npos) << label << ": " << r.Err;
      if (r.Status == 1) {
        failedOnce = true;
        EXPECT_NE(r.Err.find("not enough memory"), std::string::npos) << label << ": " << r.Err;
        EXPECT_EQ(ReadAll(archive), old) << label;
      } else {
        const TRunResult listed = RunSorvane({"list", archive});
        EXPECT_EQ(Lines(listed.Out).size(), 51u) << label;
      }
      EXPECT_EQ(FilesUnder(dir.Path()).size(), 53u) << label << ": something was left behind";
    }
  }
  // Without any failure the limits would not have tested anything.
  EXPECT_TRUE(failedOnce) << "no limit was tight enough to make the save run out of memory";
}

}  // namespace
