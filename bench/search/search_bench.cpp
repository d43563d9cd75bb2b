// The file search over a folder of 100 000 entries: builds the folder in the temporary
// directory (or the folder given as the first argument), times the searches the archive makes
// (every plain file, a narrow mask, one exact name, the recursive search) and the deep folder
// listing, best of several runs, and removes the folder again.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "archive/SvUtils.h"
#include "platform/HostPath.h"

namespace {

constexpr int kEntries = 100000;
constexpr int kFolders = 100;  // among the entries, so that the recursive search has work
constexpr int kRuns = 5;

double BestMilliseconds(const std::function<size_t()>& run, size_t& found) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    found = run();
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    best = std::min(best, ms.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = argc > 1 ? argv[1] : std::string(tmp && *tmp ? tmp : "/tmp");
  root += "/sorvane-search-XXXXXX";
  if (!::mkdtemp(root.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  char name[32];
  for (int i = 0; i < kEntries; ++i) {
    if (i % (kEntries / kFolders) == 0) {
      std::snprintf(name, sizeof name, "/folder%06d", i);
      ::mkdir((root + name).c_str(), 0755);
    } else {
      std::snprintf(name, sizeof name, "/file%06d.%s", i, i % 10 == 0 ? "txt" : "dat");
      const int fd = ::open((root + name).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) ::close(fd);
    }
  }
  const std::u16string dir = *EnginePathOf(root);

  std::printf("Search over one folder of %d entries (%d of them folders), best of %d runs\n",
              kEntries, kFolders, kRuns);
  const struct {
    const char* what;
    std::u16string mask;
    uint32_t attr;
    bool recurse;
  } cases[] = {
      {"*.* attr 0 (every plain file)", u"*.*", 0, false},
      {"*.TXT attr 0 (every tenth)", u"*.TXT", 0, false},
      {"one exact name", u"file000001.dat", 0, false},
      {"*.* attr dir, recursive", u"*.*", faDirectory, true},
  };
  for (const auto& c : cases) {
    size_t found = 0;
    const double ms = BestMilliseconds(
        [&] {
          std::vector<std::u16string> list;
          FindFilesByMask(c.mask, c.attr, list, c.recurse, dir);
          return list.size();
        },
        found);
    std::printf("  %-34s %8.1f ms  %6zu found\n", c.what, ms, found);
  }
  size_t folders = 0;
  const double ms = BestMilliseconds([&] { return ListSubdirectoriesDeep(dir).size(); }, folders);
  std::printf("  %-34s %8.1f ms  %6zu found\n", "ListSubdirectoriesDeep", ms, folders);

  ::nftw(
      root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
      32, FTW_DEPTH | FTW_PHYS);
  return 0;
}
