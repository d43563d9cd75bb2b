// sv_large_item_bench: one large file written as a one-item archive on 1, 2, ... threads, side
// by side with Info-ZIP's `zip` on the same file in the same run. Our job is the whole save as
// the zipper does it (read, CRC-32, Deflate, cipher, the writer, verification, delivery), with
// the item compressed by CompressItemData on the given number of threads. Prints wall time, CPU
// time, peak resident memory of the job, the archive's size and the ratios to `zip` and to our
// single-threaded output.
//
//   sv_large_item_bench [--work DIR] [--threads 1,2] [--modes password,plain] [--file PATH]
//
// The file defaults to the 1 GiB mixed file that sv_e2e_bench builds in DIR/big/mixed.bin.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "components/SvZipper.h"
#include "platform/Stream.h"
#include "platform/Text.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipPrc.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "benchmark-password";

struct TResult {
  double seconds = 0;
  double cpuSeconds = 0;
  long maxRssKiB = 0;
  uintmax_t bytes = 0;
  int status = 0;
};

std::u16string EnginePath(const fs::path& p) {
  std::u16string s = Utf8ToU16(p.string());
  for (char16_t& c : s)
    if (c == u'/') c = u'\\';
  return s;
}

double CpuOf(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

long ProcKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// Our job in this process: peak RSS from VmHWM, reset before the job.
TResult Pack(const fs::path& input, const fs::path& archive, int32_t threads, bool password) {
  fs::remove(archive);
  std::ofstream("/proc/self/clear_refs") << "5";  // peak RSS starts again from here
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  TResult r;
  try {
    TSvZipper zipper;
    zipper.SetBaseDirectory(EnginePath(input.parent_path()));
    zipper.SetFileName(EnginePath(archive));
    if (password) zipper.SetPassword(kPassword);
    // The zipper's own handler with `threads` passed on. Within a save, more than one thread
    // means the save's pool, which the archive's Threads sizes (here 0: every processor).
    zipper.ZipArchive()->InsertHelper = [threads](TSvZipArchive* a, TSvZipItem* item,
                                                  TStream* out) {
      const std::u16string path = ExpandFileName(item->DiskFileName(), a->BaseDirectory());
      TSvFileInfo info;
      if (!ReadFileInfo(path, info)) throw ESvFileNotFound();
      TFileStream source(path, fmOpenRead | fmShareDenyWrite);
      item->SetExternalFileAttributes(info.Attributes);
      item->SetLastModTimeAsDateTime(info.Time);
      CompressItemData(a, item, out, &source, threads);
    };
    zipper.AddFiles(Utf8ToU16(input.filename().string()), 0);
    zipper.Save();
    zipper.CloseArchive();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    r.status = 1;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  r.cpuSeconds = CpuOf(after) - CpuOf(before);
  r.maxRssKiB = ProcKiB("VmHWM:");
  r.bytes = fs::exists(archive) ? fs::file_size(archive) : 0;
  return r;
}

// Info-ZIP in a child process.
TResult Zip(const fs::path& input, const fs::path& archive, bool password) {
  fs::remove(archive);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(input.parent_path().c_str()) != 0) ::_exit(127);
    const std::string out = archive.string(), name = input.filename().string();
    if (password)
      ::execlp("zip", "zip", "-q", "-e", "-P", kPassword, out.c_str(), name.c_str(), nullptr);
    else
      ::execlp("zip", "zip", "-q", out.c_str(), name.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  TResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpuSeconds = CpuOf(usage);
  r.maxRssKiB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.bytes = fs::exists(archive) ? fs::file_size(archive) : 0;
  return r;
}

void Row(const std::string& tool, const TResult& r, const TResult* zip, const TResult* single) {
  std::printf("| %-26s | %6d | %8.2f | %8.2f | %9.1f | %12ju |", tool.c_str(), r.status, r.seconds,
              r.cpuSeconds, r.maxRssKiB / 1024.0, r.bytes);
  if (zip)
    std::printf(" %5.2f |", r.seconds / zip->seconds);
  else
    std::printf("     - |");
  if (single && single->bytes > 0)
    std::printf(" %5.2f | %+7.3f%% |\n", single->seconds / r.seconds,
                100.0 * (static_cast<double>(r.bytes) / single->bytes - 1));
  else
    std::printf("     - |        - |\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path work = fs::path(tmp && *tmp ? tmp : "/tmp") / "sorvane-e2e";
  std::string threadList = "1,2";
  std::string modes = "password,plain";
  fs::path file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--work")
      work = argv[i + 1];
    else if (opt == "--threads")
      threadList = argv[i + 1];
    else if (opt == "--modes")
      modes = argv[i + 1];
    else if (opt == "--file")
      file = argv[i + 1];
  }
  if (file.empty()) file = work / "big" / "mixed.bin";
  if (!fs::exists(file)) {
    std::fprintf(stderr, "run sv_e2e_bench first: it builds %s\n", file.c_str());
    return 1;
  }
  std::vector<int32_t> threads;
  std::stringstream list(threadList);
  for (std::string t; std::getline(list, t, ',');) threads.push_back(std::atoi(t.c_str()));
  fs::create_directories(work / "out");
  std::printf("%s, %.1f MiB, %u hardware threads\n\n", file.c_str(),
              fs::file_size(file) / 1048576.0, std::thread::hardware_concurrency());
  std::printf(
      "| tool                       | status | wall (s) |  cpu (s) | RSS (MiB) | archive (bytes) | "
      "×zip  | speed-up | size vs 1 thread |\n");
  std::printf(
      "|----------------------------|--------|----------|----------|-----------|-----------------|-"
      "------|-------|----------|\n");
  for (const bool password : {true, false}) {
    if ((("," + modes + ",").find(password ? ",password," : ",plain,")) == std::string::npos)
      continue;
    const TResult zip = Zip(file, work / "out" / "large-zip.zip", password);
    Row(password ? "zip -e" : "zip", zip, nullptr, nullptr);
    TResult single;
    for (int32_t t : threads) {
      const TResult ours = Pack(file, work / "out" / "large-sorvane.zip", t, password);
      if (t == 1) single = ours;
      Row(std::string("sorvane, ") + std::to_string(t) + (t == 1 ? " thread" : " threads") +
              (password ? "" : ", plain"),
          ours, &zip, single.bytes > 0 ? &single : nullptr);
    }
  }
  return 0;
}
