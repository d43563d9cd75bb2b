// sv_e2e_bench: runs `sorvane-zip create` against `zip -r -e -P` (Info-ZIP, default level) and
// `7z a -tzip -mem=ZipCrypto -p` on (a) a tree of about 20 000 source files copied from
// /usr/include and /usr/share, (b) one 1 GiB file of mixed data and (c) N files of 300 bytes,
// which show the cost of each item; one run each. It prints wall time, CPU time (user and
// system, which a machine shared with other work disturbs less than wall time) and peak
// resident memory (ru_maxrss of the child from wait4), with both time ratios to Info-ZIP; then
// times `sorvane-zip list` on two hostile sparse 1 GiB files.
//
//   sv_e2e_bench [--work DIR] [--files N] [--big-mib N] [--baseline PROGRAM] [--repeat N]
//                [--inputs tree,big,small,hostile] [--modes password,plain] [--small-files N]
//                [--7z no] [--zip no] [--threads LIST] [--encryptions LIST] [--pin CPUS]
//
// --inputs chooses the inputs (default tree,big,hostile); --modes runs every tool with a password
// (default), without one (plain: `zip -r`, `create --no-password`), or both in turn.
// --threads 1,0 runs sorvane-zip once per thread count in the list (`--threads N`; 0 is one
// per processor the process may use); without it the flag is not given. --encryptions
// zipcrypto,aes256 runs it once per encryption (`--encryption E`; with a password only). --zip no
// leaves out Info-ZIP (whose row the ratios refer to; they are then relative to the first row of
// ours). --pin 0,1 runs every tool under `taskset -c 0,1`.
// --baseline runs another build of sorvane-zip (an older commit, say) in the same run, right
// after this one, so before/after figures share the machine's state; --repeat N runs every
// tool N times in turn (rows in the order run). The data goes to DIR (default
// $TMPDIR/sorvane-e2e) and is reused by later runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "benchmark-password";
constexpr uintmax_t kMaxCopiedFile = 4u << 20;
constexpr size_t kBlock = 1u << 20;
constexpr size_t kSmallFileSize = 300;

struct TResult {
  int status = -1;
  double seconds = 0;
  long maxRssKiB = 0;
  double cpuSeconds = 0;  // user and system time of the child
};

// The child's peak RSS from wait4 also counts the pages it shared with its parent before it
// called exec, so every command is started by a fresh, small copy of this program
// (`--spawn`): that launcher forks and execs the command and reports what wait4 saw.
// `true` run the same way shows the floor this leaves in the figures.
int Spawn(int argc, char** argv) {
  // argv: --spawn FOLDER NAME=VALUE... -- COMMAND ARGS...
  const char* folder = argv[2];
  int i = 3;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) ::putenv(argv[i]);
  char** command = argv + i + 1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(folder) != 0) ::_exit(127);
    ::execvp(command[0], command);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  std::printf("%d %.6f %ld %.6f\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds,
              usage.ru_maxrss, cpu);
  return 0;
}

std::string gSelf;

// Runs `args` in `folder` through the launcher; wall time and the command's peak RSS.
TResult Run(const std::vector<std::string>& args, const std::string& folder,
            const std::vector<std::string>& env = {}) {
  std::string line = "'" + gSelf + "' --spawn '" + folder + "'";
  for (const std::string& e : env) line += " '" + e + "'";
  line += " --";
  for (const std::string& a : args) line += " '" + a + "'";
  TResult r;
  FILE* p = ::popen(line.c_str(), "r");
  if (!p) return r;
  if (std::fscanf(p, "%d %lf %ld %lf", &r.status, &r.seconds, &r.maxRssKiB, &r.cpuSeconds) != 4)
    r.status = -1;
  ::pclose(p);
  return r;
}

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Copies up to `wanted` regular files (no links, no hidden or unaddressable names, none over
// 4 MiB) from the system's header and data folders, in a fixed order.
void BuildTree(const fs::path& tree, size_t wanted) {
  size_t copied = 0;
  for (const char* source : {"/usr/include", "/usr/share"}) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             source, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.' || name.find_first_of("\\:") != std::string::npos) {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      if (it->file_size(ec) > kMaxCopiedFile || ::access(it->path().c_str(), R_OK) != 0) continue;
      files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (copied == wanted) return;
      const fs::path target = tree / fs::path(source).filename() / fs::relative(file, source);
      fs::create_directories(target.parent_path());
      fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
      if (!ec) ++copied;
    }
  }
  std::fprintf(stderr, "note: only %zu files found for the tree\n", copied);
}

// Mixed data in 1 MiB blocks: half text-like, a quarter system binaries, a quarter noise.
void BuildBigFile(const fs::path& file, size_t mib) {
  std::vector<std::string> binaries;
  for (const char* b : {"/usr/bin/cmake", "/usr/bin/python3", "/usr/bin/perl", "/usr/bin/bash"}) {
    std::ifstream in(b, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() >= kBlock) binaries.push_back(std::move(data));
  }
  static const char* const kWords[] = {"archive ", "deflate ", "stream ", "header ", "zip ",
                                       "item ",    "page ",    "swap\n",  "cipher ", "name ",
                                       "folder ",  "window ",  "match ",  "token ",  "code\n"};
  std::ofstream out(file, std::ios::binary);
  std::mt19937_64 g(12345);
  std::string block(kBlock, '\0');
  for (size_t i = 0; i < mib; ++i) {
    const size_t kind = i % 4;
    if (kind == 3) {
      for (size_t k = 0; k < kBlock; k += 8) {
        const uint64_t v = g();
        std::memcpy(&block[k], &v, 8);
      }
    } else if (kind == 2 && !binaries.empty()) {
      const std::string& bin = binaries[i / 4 % binaries.size()];
      const size_t at = g() % (bin.size() - kBlock + 1);
      block.assign(bin, at, kBlock);
    } else {
      block.clear();
      while (block.size() < kBlock) block += kWords[g() % 15];
      block.resize(kBlock);
    }
    out.write(block.data(), static_cast<std::streamsize>(kBlock));
  }
}

// `count` files of kSmallFileSize bytes of text each, all different, in one folder.
void BuildSmallFiles(const fs::path& folder, size_t count) {
  fs::create_directories(folder);
  std::mt19937_64 g(4242);
  static const char* const kWords[] = {"small ", "file ", "text ", "line\n", "word ", "note "};
  for (size_t i = 0; i < count; ++i) {
    std::string text = "file " + std::to_string(i) + "\n";
    while (text.size() < kSmallFileSize) text += kWords[g() % 6];
    text.resize(kSmallFileSize);
    char name[32];
    std::snprintf(name, sizeof name, "f%05zu.txt", i);
    std::ofstream(folder / name, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }
}

// The items of a comma-separated list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// Whether `list` (comma-separated) names `key`.
bool Wanted(const std::string& list, const std::string& key) {
  return ("," + list + ",").find("," + key + ",") != std::string::npos;
}

// A sparse file of `size` bytes ending with `tail`.
void BuildSparse(const fs::path& file, off_t size, const std::string& tail) {
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) std::perror("sparse file");
  if (!tail.empty() &&
      ::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) < 0)
    std::perror("sparse tail");
  ::close(fd);
}

void PrintRow(const char* input, const char* tool, const TResult& r, uintmax_t archiveBytes,
              const TResult* reference) {
  std::printf("| %-8s | %-26s | %6d | %9.2f | %8.2f | %8.1f | %10.1f |", input, tool, r.status,
              r.seconds, r.cpuSeconds, r.maxRssKiB / 1024.0, archiveBytes / 1048576.0);
  if (reference && reference->seconds > 0 && reference->cpuSeconds > 0)
    std::printf(" %5.2f | %5.2f |\n", r.seconds / reference->seconds,
                r.cpuSeconds / reference->cpuSeconds);
  else
    std::printf("     - |     - |\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], "--spawn") == 0) return Spawn(argc, argv);
  gSelf = fs::canonical("/proc/self/exe").string();
  const char* tmp = std::getenv("TMPDIR");
  fs::path work = fs::path(tmp && *tmp ? tmp : "/tmp") / "sorvane-e2e";
  size_t files = 20000;
  size_t bigMiB = 1024;
  std::string baseline;
  int repeat = 1;
  std::string inputs = "tree,big,hostile";
  std::string modes = "password";
  size_t smallFiles = 5000;
  bool with7z = true;
  bool withZip = true;
  std::vector<std::string> threadCounts;
  std::vector<std::string> encryptions;
  std::string pin;
  // Options come in pairs; anything else (--help, a misspelt name, a name without its value)
  // shows the usage instead of starting a run of several minutes.
  const char* usage =
      "usage: sv_e2e_bench [--work DIR] [--files N] [--big-mib N] [--baseline PROGRAM]\n"
      "                    [--repeat N] [--inputs tree,big,small,hostile] [--modes password,plain]\n"
      "                    [--small-files N] [--7z no] [--zip no] [--threads LIST]\n"
      "                    [--encryptions zipcrypto,aes256] [--pin CPUS]\n";
  if (argc % 2 == 0) {
    std::fputs(usage, stderr);
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--work")
      work = argv[i + 1];
    else if (opt == "--files")
      files = std::stoul(argv[i + 1]);
    else if (opt == "--big-mib")
      bigMiB = std::stoul(argv[i + 1]);
    else if (opt == "--baseline")
      baseline = argv[i + 1];
    else if (opt == "--repeat")
      repeat = std::max(1, std::stoi(argv[i + 1]));
    else if (opt == "--inputs")
      inputs = argv[i + 1];
    else if (opt == "--modes")
      modes = argv[i + 1];
    else if (opt == "--small-files")
      smallFiles = std::stoul(argv[i + 1]);
    else if (opt == "--threads")
      threadCounts = SplitList(argv[i + 1]);
    else if (opt == "--7z")
      with7z = std::string(argv[i + 1]) != "no";
    else if (opt == "--zip")
      withZip = std::string(argv[i + 1]) != "no";
    else if (opt == "--encryptions")
      encryptions = SplitList(argv[i + 1]);
    else if (opt == "--pin")
      pin = argv[i + 1];
    else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  const std::string sorvane = SORVANE_CLI;
  const std::string seven = HaveTool("7zz") ? "7zz" : "7z";

  const fs::path treeRoot = work / "tree";
  const fs::path bigRoot = work / "big";
  const fs::path smallRoot = work / "small";
  const fs::path out = work / "out";
  fs::create_directories(out);
  if (Wanted(inputs, "tree") && !fs::exists(treeRoot / "src")) {
    std::fprintf(stderr, "building the tree of %zu files...\n", files);
    BuildTree(treeRoot / "src", files);
  }
  const fs::path bigFile = bigRoot / "mixed.bin";
  if (Wanted(inputs, "big") &&
      (!fs::exists(bigFile) || fs::file_size(bigFile) != bigMiB * kBlock)) {
    std::fprintf(stderr, "building the %zu MiB file...\n", bigMiB);
    fs::create_directories(bigRoot);
    BuildBigFile(bigFile, bigMiB);
  }
  const fs::path smallFolder = smallRoot / ("files" + std::to_string(smallFiles));
  if (Wanted(inputs, "small") && !fs::exists(smallFolder)) {
    std::fprintf(stderr, "building %zu files of %zu bytes...\n", smallFiles, kSmallFileSize);
    BuildSmallFiles(smallFolder, smallFiles);
  }

  const TResult floor = Run({"true"}, work.string());
  std::printf("Launcher floor (the same measurement of `true`): %.1f MiB\n\n",
              floor.maxRssKiB / 1024.0);
  std::printf(
      "| input    | tool                       | status |  wall (s) |  cpu (s) | RSS (MiB)"
      "| out (MiB)  | ×zip  | cpu ×zip |\n");
  std::printf(
      "|----------|----------------------------|--------|-----------|----------|----------"
      "|------------|-------|-------|\n");
  const std::string bigLabel = std::to_string(bigMiB) + " MiB";
  const std::string smallLabel = std::to_string(smallFiles) + "×" + std::to_string(kSmallFileSize);
  struct TInput {
    const char* key;
    const char* label;
    fs::path folder;
    std::string name;
  };
  std::vector<TInput> chosen;
  for (const TInput& input :
       {TInput{"tree", "tree", treeRoot, "src"},
        TInput{"big", bigLabel.c_str(), bigRoot, "mixed.bin"},
        TInput{"small", smallLabel.c_str(), smallRoot, smallFolder.filename().string()}})
    if (Wanted(inputs, input.key)) chosen.push_back(input);
  for (const TInput& input : chosen) {
    const std::string zipOut = (out / "infozip.zip").string();
    const std::string sevenOut = (out / "7zip.zip").string();
    const std::string ourOut = (out / "sorvane.zip").string();
    const std::string baseOut = (out / "baseline.zip").string();
    for (int round = 0; round < repeat; ++round) {
      for (const bool password : {true, false}) {
        if (!Wanted(modes, password ? "password" : "plain")) continue;
        for (const std::string& f : {zipOut, sevenOut, ourOut, baseOut}) fs::remove(f);
        // Every tool under taskset where the run is pinned.
        const auto pinned = [&pin](std::vector<std::string> args) {
          if (!pin.empty()) args.insert(args.begin(), {"taskset", "-c", pin});
          return args;
        };
        TResult zip;
        const TResult* reference = nullptr;
        if (withZip) {
          std::vector<std::string> zipArgs = {"zip", "-r", "-q"};
          if (password) zipArgs.insert(zipArgs.end(), {"-e", "-P", kPassword});
          zipArgs.insert(zipArgs.end(), {zipOut, input.name});
          zip = Run(pinned(zipArgs), input.folder.string());
          reference = &zip;
          PrintRow(input.label, password ? "zip -r -e -P" : "zip -r", zip,
                   fs::exists(zipOut) ? fs::file_size(zipOut) : 0, nullptr);
        }
        if (with7z) {
          std::vector<std::string> sevenArgs = {seven, "a", "-tzip"};
          if (password)
            sevenArgs.insert(sevenArgs.end(), {"-mem=ZipCrypto", std::string("-p") + kPassword});
          sevenArgs.insert(sevenArgs.end(), {sevenOut, input.name});
          const TResult sz = Run(pinned(sevenArgs), input.folder.string());
          PrintRow(input.label,
                   password ? (seven + " a -tzip ZipCrypto").c_str() : (seven + " a -tzip").c_str(),
                   sz, fs::exists(sevenOut) ? fs::file_size(sevenOut) : 0, reference);
        }
        auto create = [&](const std::string& program, const std::string& archive,
                          const std::string& threads = "", const std::string& encryption = "") {
          std::vector<std::string> args = {program, "create", archive, input.name, "--overwrite"};
          if (!threads.empty()) args.insert(args.end(), {"--threads", threads});
          if (password) {
            args.insert(args.end(), {"--password-env", "SV_BENCH_PW"});
            if (!encryption.empty()) args.insert(args.end(), {"--encryption", encryption});
          } else {
            args.push_back("--no-password");
          }
          return Run(pinned(args), input.folder.string(),
                     {std::string("SV_BENCH_PW=") + kPassword});
        };
        TResult first;
        for (const std::string& encryption :
             encryptions.empty() || !password ? std::vector<std::string>{""} : encryptions) {
          for (const std::string& threads : threadCounts.empty() ? std::vector<std::string>{""}
                                                                 : threadCounts) {
            fs::remove(ourOut);
            const TResult ours = create(sorvane, ourOut, threads, encryption);
            std::string label = password ? "sorvane-zip create" : "sorvane-zip --no-password";
            if (!encryption.empty()) label += " " + encryption;
            if (!threads.empty()) label += " -t" + threads;
            PrintRow(input.label, label.c_str(), ours,
                     fs::exists(ourOut) ? fs::file_size(ourOut) : 0,
                     reference ? reference : (first.seconds > 0 ? &first : nullptr));
            if (first.seconds == 0) first = ours;
          }
        }
        if (!baseline.empty()) {
          const TResult base = create(baseline, baseOut);
          PrintRow(input.label, password ? "baseline create" : "baseline --no-password", base,
                   fs::exists(baseOut) ? fs::file_size(baseOut) : 0, reference);
        }
      }
    }
  }

  if (Wanted(inputs, "hostile")) {
    // Hostile files: a 1 GiB file without an end record, and one whose end record holds Zip64
    // escape values with no locator in front of it.
    const fs::path hostile = work / "hostile";
    fs::create_directories(hostile);
    const off_t gib = off_t{1} << 30;
    BuildSparse(hostile / "no-end-record.zip", gib, "");
    const unsigned char end[22] = {0x50, 0x4B, 0x05, 0x06, 0,    0,    0,    0,    0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0};
    BuildSparse(hostile / "zip64-escapes.zip", gib,
                std::string(reinterpret_cast<const char*>(end), 22));
    std::printf("\n| hostile 1 GiB file        | list status | wall (s) | RSS (MiB) |\n");
    std::printf("|---------------------------|-------------|----------|-----------|\n");
    for (const char* name : {"no-end-record.zip", "zip64-escapes.zip"}) {
      const TResult r = Run({sorvane, "list", (hostile / name).string()}, hostile.string());
      std::printf("| %-25s | %11d | %8.3f | %9.1f |\n", name, r.status, r.seconds,
                  r.maxRssKiB / 1024.0);
    }
  }
  return 0;
}
