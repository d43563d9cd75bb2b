// While a password is set, nothing derived from an item's contents may reach a file other than
// the archive in its encrypted form. A large compressible item and a large incompressible one,
// both holding marker strings, are archived by a child process that is stopped several times
// mid-item; each time, every file it holds open (the archive being written, scratch and swap
// files, whether they have a name or not) except the source itself is searched for the raw
// markers and for any Deflate stream, tried at every page boundary, that inflates to them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

constexpr const char* kMarker = "SVMARK";
// Both items, and what Deflate makes of them, are larger than the 8 MiB a work stream keeps in
// memory, so any work stream holding them would swap.
constexpr size_t kNoiseSize = 64u << 20;
constexpr size_t kTextSize = 64u << 20;
constexpr size_t kPage = 4096;

// `base` with a marker (and its number) at the start of every page.
std::string WithMarkers(std::string base) {
  char mark[32];
  for (size_t at = 0, n = 0; at + 16 <= base.size(); at += kPage, ++n) {
    std::snprintf(mark, sizeof mark, "%s%08zu", kMarker, n);
    std::memcpy(&base[at], mark, 14);
  }
  return base;
}

// Whether raw Deflate data starting at `p` inflates to anything holding a marker.
bool InflatesToMarker(const uint8_t* p, size_t n) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  std::vector<uint8_t> out(64 * 1024);
  z.next_in = const_cast<uint8_t*>(p);
  z.avail_in = static_cast<uInt>(std::min<size_t>(n, 256 * 1024));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_NO_FLUSH);
  const size_t got = out.size() - z.avail_out;
  inflateEnd(&z);
  return std::string_view(reinterpret_cast<const char*>(out.data()), got).find(kMarker) !=
         std::string_view::npos;
}

// Every regular file the process holds open, except `source`: "fd -> where" for each that
// holds a marker or a Deflate stream inflating to one.
std::vector<std::string> Leaks(pid_t pid, const std::string& source, int& filesSeen) {
  std::vector<std::string> leaks;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(fdDir.c_str());
  while (const dirent* e = d ? ::readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    const std::string fd = fdDir + "/" + e->d_name;
    char target[4096];
    const ssize_t len = ::readlink(fd.c_str(), target, sizeof target - 1);
    if (len <= 0) continue;
    const std::string where(target, static_cast<size_t>(len));
    struct stat st;
    if (::stat(fd.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || where == source) continue;
    ++filesSeen;
    const std::string bytes = ReadAll(fd);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.find(kMarker) != std::string::npos) {
      leaks.push_back(where + ": raw marker");
      continue;
    }
    for (size_t at = 0; at < bytes.size(); at += kPage) {
      if (InflatesToMarker(data + at, bytes.size() - at)) {
        leaks.push_back(where + ": Deflate stream at " + std::to_string(at));
        break;
      }
    }
  }
  if (d) ::closedir(d);
  return leaks;
}

class NoPlaintext : public ::testing::TestWithParam<bool> {};

TEST_P(NoPlaintext, OpenFilesHoldNoItemBytesWhileAnItemIsWritten) {
  // The program makes itself non-dumpable: only root may look at the files it holds open.
  if (!test_support::RunningAsRoot()) GTEST_SKIP() << "only root can see the program's files";
  const bool compressible = GetParam();
  TempFolder dir;
  dir.Dir("tmp");
  dir.File("in/item.bin", WithMarkers(compressible ? TextBytes(kTextSize, 1)
                                                   : RandomBytes(kNoiseSize, 2)));
  const std::string source = dir.Path("in/item.bin");

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
    ::setenv("SV_TEST_PW", "no-plaintext-password", 1);
    ::setenv("TMPDIR", dir.Path("tmp").c_str(), 1);
    ::execl(SorvaneBinary().c_str(), SorvaneBinary().c_str(), "create", "out.zip", "in",
            "--password-env", "SV_TEST_PW", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The test sets the pace: the child runs in slices that start at 1 ms and grow to 300 ms, and
  // after each it is stopped and searched. So the job is looked at many times however fast the
  // machine finishes it, and a slow machine is not searched more often than it needs.
  int stops = 0, filesSeen = 0, status = 0;
  auto slice = std::chrono::microseconds(1000);
  for (;;) {
    std::this_thread::sleep_for(slice);
    slice = std::min<std::chrono::microseconds>(slice * 13 / 10, std::chrono::milliseconds(300));
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    ::kill(pid, SIGSTOP);
    // Searched only once every thread of it stands still; it may have ended meanwhile.
    if (::waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status)) break;
    ++stops;
    for (const std::string& leak : Leaks(pid, source, filesSeen)) ADD_FAILURE() << leak;
    ::kill(pid, SIGCONT);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(stops, 3) << "the job ended before it could be looked at";
  EXPECT_GT(filesSeen, 0) << "no file but the source was ever open";
}

INSTANTIATE_TEST_SUITE_P(Items, NoPlaintext, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "compressible" : "incompressible");
});

}  // namespace
