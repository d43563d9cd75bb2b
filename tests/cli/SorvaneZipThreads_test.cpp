// The thread budget of a save: `--threads N` bounds the process to N threads (the pool's N - 1
// workers and the main thread, which writes and helps), whatever the job holds (many small
// files and a large one, with either encryption or none); by default the save takes the CPUs the
// process may use (its affinity mask), not the machine's count. The threads are counted by a
// preloaded library that sees every one started.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

const std::string& PeakLibrary() {
  static const std::string path = std::string(SORVANE_BINARY_DIR) + "/tests/libsv_thread_peak.so";
  return path;
}

// Runs sorvane-zip `args` (after `prefix`, a program such as taskset) and returns its status
// and the most threads it ran at once.
std::pair<TRunResult, int> RunCounted(const TempFolder& dir, const std::vector<std::string>& prefix,
                                      const std::vector<std::string>& args) {
  const std::string peakFile = dir.Path("peak.txt");
  fs::remove(peakFile);
  TRunOptions options;
  const char* preloaded = std::getenv("LD_PRELOAD");
  options.Env["LD_PRELOAD"] =
      preloaded && *preloaded ? std::string(preloaded) + ":" + PeakLibrary() : PeakLibrary();
  options.Env["SV_THREAD_PEAK_FILE"] = peakFile;
  options.Env["SV_TEST_PW"] = "thread-budget-password";
  TRunResult r;
  if (prefix.empty()) {
    r = RunSorvane(args, options);
  } else {
    std::vector<std::string> all(prefix.begin() + 1, prefix.end());
    all.push_back(SorvaneBinary());
    all.insert(all.end(), args.begin(), args.end());
    r = RunProgram(prefix[0], all, options);
  }
  const std::string peak = ReadAll(peakFile);
  return {r, peak.empty() ? -1 : std::atoi(peak.c_str())};
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtime must come first in a process; a preloaded library goes before it.
    GTEST_SKIP() << "the thread count is taken by a preloaded library";
#endif
  }
  Threads() {
    for (int i = 0; i < 300; ++i)
      Dir.File("in/small/f" + std::to_string(i) + ".txt", TextBytes(200 + 37 * (i % 50), i));
    Dir.File("in/large.bin", TextBytes(5u << 20, 1) + RandomBytes(3u << 20, 2));
  }
  std::vector<std::string> Create(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"create", Dir.Path("out.zip"), Dir.Path("in"), "--overwrite"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  TempFolder Dir;
};

TEST_F(Threads, TheSettingBoundsTheProcess) {
  const std::vector<std::vector<std::string>> modes = {
      {"--password-env", "SV_TEST_PW"},
      {"--password-env", "SV_TEST_PW", "--encryption", "aes256"},
      {"--no-password"}};
  for (const int threads : {1, 2, 3, 8}) {
    for (const auto& mode : modes) {
      std::vector<std::string> extra = mode;
      extra.insert(extra.end(), {"--threads", std::to_string(threads)});
      const auto [r, peak] = RunCounted(Dir, {}, Create(extra));
      const std::string label = std::to_string(threads) + " threads, " + mode.back();
      ASSERT_EQ(r.Status, 0) << label << ": " << r.Err;
      ASSERT_GT(peak, 0) << label << ": the count was not written";
      EXPECT_LE(peak, threads) << label;
    }
  }
}

TEST_F(Threads, TheDefaultIsTheProcessorsOfTheAffinityMask) {
  if (!FindTool({"taskset"})) GTEST_SKIP() << "taskset (util-linux) not available";
  // A run that fakes the processor count (FakeProcessorCount.cpp) fakes the mask too.
  if (const char* fake = std::getenv("SV_FAKE_NPROC"); fake && *fake)
    GTEST_SKIP() << "the affinity mask is faked in this run";
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &mask)) allowed.push_back(cpu);
  for (const size_t cpus : {size_t{1}, size_t{2}}) {
    if (allowed.size() < cpus) continue;
    std::string list = std::to_string(allowed[0]);
    if (cpus == 2) list += "," + std::to_string(allowed[1]);
    const auto [r, peak] =
        RunCounted(Dir, {"taskset", "-c", list}, Create({"--password-env", "SV_TEST_PW"}));
    ASSERT_EQ(r.Status, 0) << list << ": " << r.Err;
    ASSERT_GT(peak, 0) << list;
    EXPECT_LE(peak, static_cast<int>(cpus)) << "pinned to " << list;
  }
}

}  // namespace
