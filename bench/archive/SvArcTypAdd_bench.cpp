// Adding 100 000 files by masks: the time of AddFiles (search, item creation, stored names,
// duplicate test, confirmation) beside the bare file search it is built on, for growing
// counts, so that a quadratic step shows as a growing ratio.
//
//   sv_archive_bench [folder-for-the-fixture]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/SvArcTyp.h"
#include "platform/HostPath.h"
#include "platform/Stream.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFilesPerFolder = 1000;

// Plain items with ZIP-style stored names; saving does nothing.
class TBenchArchive : public TSvArchive {
 public:
  using TSvArchive::TSvArchive;
  std::unique_ptr<TSvArchiveItem> CreateItem(const std::u16string& fileSpec) override {
    auto item = std::make_unique<TSvArchiveItem>();
    item->SetDiskFileName(ExpandDiskName(fileSpec));
    item->SetFileName(MakeStoredName(fileSpec));
    return item;
  }
  std::u16string MakeStoredName(const std::u16string& fileSpec) override {
    return ToForwardSlashes(TSvArchive::MakeStoredName(fileSpec));
  }

 protected:
  void ExtractItemToFile(int, const std::u16string&) override {}
  void ExtractItemToStream(int, TStream*) override {}
  void ReadArchive() override {}
  void WriteArchive() override {}
  void TestItem(int) override {}
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `folders` folders of kFilesPerFolder empty files each, named like a photo collection.
void MakeFixture(const fs::path& root, int folders) {
  for (int f = 0; f < folders; ++f) {
    const fs::path dir = root / ("folder" + std::to_string(f));
    if (fs::exists(dir)) continue;
    fs::create_directories(dir);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const std::string name = (dir / ("IMG_" + std::to_string(100000 + i) + ".jpg")).string();
      const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) close(fd);
    }
  }
}

std::u16string FolderMask(int folder) { return U16("folder" + std::to_string(folder) + "\\*.*"); }

struct TRun {
  double search;
  double add;
  int items;
};

// One mask per folder, as the compression job adds folders.
TRun Measure(const fs::path& root, int folders) {
  const std::u16string base = *EnginePathOf(root.string());
  TRun run{};
  {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::u16string> found;
    for (int f = 0; f < folders; ++f) FindFilesByMask(FolderMask(f), 0, found, false, base);
    run.search = Seconds(start);
  }
  TMemoryStream stream;
  TBenchArchive archive(&stream, u"");
  archive.SetBaseDirectory(base);
  archive.SetStoreOptions({soStripDrive, soRemoveDots});
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < folders; ++f) {
    archive.AddFiles(FolderMask(f), 0);
  }
  run.add = Seconds(start);
  run.items = archive.Count();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern =
      ((argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) / "svaddbench-XXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());
  std::printf("fixture: %s\n", root.c_str());
  const auto made = std::chrono::steady_clock::now();
  MakeFixture(root, 100);
  std::printf("created 100 000 files in %.2f s\n\n", Seconds(made));

  std::printf("%8s %12s %12s %12s %14s\n", "files", "search s", "AddFiles s", "ratio",
              "us per file");
  for (int folders : {25, 50, 100}) {
    Measure(root, folders);  // warm the directory cache
    const TRun run = Measure(root, folders);
    std::printf("%8d %12.3f %12.3f %12.2f %14.2f\n", run.items, run.search, run.add,
                run.add / run.search, run.add * 1e6 / run.items);
  }
  {
    // The whole tree with one recursive mask.
    TMemoryStream stream;
    TBenchArchive archive(&stream, u"");
    archive.SetBaseDirectory(*EnginePathOf(root.string()));
    archive.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
    const auto start = std::chrono::steady_clock::now();
    archive.AddFiles(u"*.*", 0);
    const double add = Seconds(start);
    std::printf("\none recursive mask: %d files in %.3f s (%.2f us per file)\n", archive.Count(),
                add, add * 1e6 / archive.Count());
  }
  // The item list alone, on the stored names of the fixture: duplicate test plus insertion.
  std::printf("\n%8s %14s %14s\n", "items", "list s", "us per item");
  for (int folders : {25, 50, 100, 400}) {
    TSvArchiveList list(true);
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < folders; ++f) {
      for (int i = 0; i < kFilesPerFolder; ++i) {
        auto item = std::make_unique<TSvArchiveItem>();
        item->SetFileName(
            U16("folder" + std::to_string(f) + "/IMG_" + std::to_string(100000 + i) + ".jpg"));
        if (!list.IsActiveDupe(item->FileName())) list.Add(std::move(item));
      }
    }
    const double seconds = Seconds(start);
    std::printf("%8d %14.3f %14.2f\n", list.Count(), seconds, seconds * 1e6 / list.Count());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
