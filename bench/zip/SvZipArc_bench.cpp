// Opening ZIP archives: how fast hostile gigabyte files are rejected (no end record; an end
// record with Zip64 escape values and no locator), and reading a directory of 70 000 entries,
// next to Info-ZIP's unzip listing the same archive (a whole process, so its start-up counts).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/SvExcept.h"
#include "platform/Text.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipFmt.h"

namespace {

namespace fs = std::filesystem;

std::u16string EnginePath(const fs::path& p) {
  std::u16string s = Utf8ToU16(p.string());
  for (char16_t& c : s)
    if (c == u'/') c = u'\\';
  return s;
}

// A folder for the fixtures, removed at exit.
const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("sv_zip_bench_" + std::to_string(::getpid()));
    fs::create_directories(p);
    std::atexit([] { fs::remove_all(Folder()); });
    return p;
  }();
  return folder;
}

// 1 GiB, sparse, ending in an escaped end record or in zeros.
fs::path HostileFile(bool escapedEndRecord) {
  const fs::path p = Folder() / (escapedEndRecord ? "escaped.zip" : "norecord.zip");
  if (fs::exists(p)) return p;
  constexpr off_t kSize = off_t{1} << 30;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (::ftruncate(fd, kSize) != 0) std::abort();
  if (escapedEndRecord) {
    uint8_t end[22];
    std::fill(std::begin(end), std::end(end), 0xFF);
    const uint32_t sig = kEndOfCentralDirSignature;
    for (int i = 0; i < 4; ++i) end[i] = static_cast<uint8_t>(sig >> (8 * i));
    end[20] = end[21] = 0;
    if (::pwrite(fd, end, sizeof end, kSize - 22) != 22) std::abort();
  }
  ::close(fd);
  return p;
}

fs::path ManyEntries() {
  const fs::path p = Folder() / "many.zip";
  if (fs::exists(p)) return p;
  TSvZipArchive archive(EnginePath(p), fmCreate);
  archive.InsertHelper = [](TSvZipArchive*, TSvZipItem* item, TStream*) {
    item->SetUncompressedSize(0);
    item->SetCompressedSize(0);
    item->SetCRC32(0);
    item->SetCompressionMethod(kMethodStored);
  };
  char name[32];
  for (int i = 0; i < 70000; ++i) {
    std::snprintf(name, sizeof name, "folder%02d/entry%05d.txt", i % 50, i);
    archive.Add(archive.CreateItem(Utf8ToU16(name)));
  }
  archive.Save();
  return p;
}

void RejectHostile(benchmark::State& state) {
  const fs::path file = HostileFile(state.range(0) == 1);
  for (auto _ : state) {
    TSvZipArchive archive(EnginePath(file), fmOpenRead);
    try {
      archive.Load();
      state.SkipWithError("a hostile file was accepted");
    } catch (const ESvZipInvalid&) {
    }
  }
}

void ReadDirectory(benchmark::State& state) {
  const fs::path file = ManyEntries();
  for (auto _ : state) {
    TSvZipArchive archive(EnginePath(file), fmOpenRead);
    archive.Load();
    benchmark::DoNotOptimize(archive.Count());
  }
  state.SetItemsProcessed(state.iterations() * 70000);
}

void UnzipListsDirectory(benchmark::State& state) {
  const fs::path file = ManyEntries();
  const std::string command = "unzip -l '" + file.string() + "' >/dev/null 2>&1";
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) {
    state.SkipWithError("unzip not available");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
  }
  state.SetItemsProcessed(state.iterations() * 70000);
}

}  // namespace

// Arg 0: no end record; arg 1: end record with Zip64 escape values, no locator.
BENCHMARK(RejectHostile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(UnzipListsDirectory)->Unit(benchmark::kMillisecond)->Iterations(5);
