// sv_verify_cost: what reading every new entry back before delivery costs a whole job. Writes
// the e2e benchmark's inputs (the tree of about 20 000 files and the 1 GiB file, built by
// sv_e2e_bench) through the zipper with a password, as `sorvane-zip create` does, once with
// verification and once without, in turn for N rounds, and prints each wall time and the
// share of the job that verification adds, and the same for the CPU time of all the job's
// threads (which a busy or slowed machine disturbs less than the wall time).
//
//   sv_verify_cost [--work DIR] [--rounds N] [--threads N]
//
// --threads gives the zipper's thread count (default 0: one per core; 1: compression on one
// thread, the check on threads of its own beside it).
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/SvZipper.h"
#include "platform/Text.h"
#include "zip/SvZipArc.h"

namespace fs = std::filesystem;

namespace {

std::u16string EnginePath(const fs::path& p) {
  std::u16string s = Utf8ToU16(p.string());
  for (char16_t& c : s)
    if (c == u'/') c = u'\\';
  return s;
}

struct TTimes {
  double wall = 0;
  double cpu = 0;  // all threads of the process
};

// One job: the input (a folder with all its subfolders, or one file) into `archive`.
TTimes Pack(const fs::path& input, const fs::path& archive, bool verify, uint32_t threads) {
  fs::remove(archive);
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  TSvZipper zipper;
  zipper.SetBaseDirectory(EnginePath(input.parent_path()));
  zipper.SetFileName(EnginePath(archive));
  zipper.SetPassword("benchmark-password");
  zipper.ZipArchive()->SetVerifyWrites(verify);
  zipper.SetThreads(threads);
  const std::u16string name = Utf8ToU16(input.filename().string());
  if (fs::is_directory(input)) {
    zipper.AddFiles(name + u"\\*.*", 0);
    for (const auto& entry : fs::recursive_directory_iterator(input))
      if (entry.is_directory())
        zipper.AddFiles(EnginePath(fs::relative(entry.path(), input.parent_path())) + u"\\*.*", 0);
  } else {
    zipper.AddFiles(name, 0);
  }
  zipper.Save();
  zipper.CloseArchive();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path work = fs::path(tmp && *tmp ? tmp : "/tmp") / "sorvane-e2e";
  int rounds = 3;
  uint32_t threads = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--work") work = argv[i + 1];
    if (opt == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (opt == "--threads") threads = static_cast<uint32_t>(std::max(0, std::atoi(argv[i + 1])));
  }
  const fs::path tree = work / "tree" / "src";
  const fs::path big = work / "big" / "mixed.bin";
  if (!fs::exists(tree) || !fs::exists(big)) {
    std::fprintf(stderr, "run sv_e2e_bench first: it builds %s and %s\n", tree.c_str(), big.c_str());
    return 1;
  }
  fs::create_directories(work / "out");
  std::printf(
      "| input | round | verified (s) | not verified (s) | verification share | CPU verified (s) "
      "| CPU not verified (s) | CPU share |\n");
  std::printf(
      "|-------|-------|--------------|------------------|--------------------|------------------"
      "|----------------------|-----------|\n");
  for (const fs::path& input : {tree, big}) {
    for (int r = 0; r < rounds; ++r) {
      // Alternate which goes first, so the page cache favours neither.
      const bool verifiedFirst = r % 2 == 0;
      TTimes with, without;
      if (verifiedFirst) with = Pack(input, work / "out" / "verify.zip", true, threads);
      without = Pack(input, work / "out" / "noverify.zip", false, threads);
      if (!verifiedFirst) with = Pack(input, work / "out" / "verify.zip", true, threads);
      std::printf("| %-5s | %5d | %12.2f | %16.2f | %17.1f%% | %16.2f | %20.2f | %8.1f%% |\n",
                  input == tree ? "tree" : "1 GiB", r + 1, with.wall, without.wall,
                  100.0 * (with.wall - without.wall) / with.wall, with.cpu, without.cpu,
                  100.0 * (with.cpu - without.cpu) / with.cpu);
      std::fflush(stdout);
    }
  }
  return 0;
}
