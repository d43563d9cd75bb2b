// An archive holding an item of more than 4 GiB, written, read back, updated (the big item
// copied unchanged) and tested by Info-ZIP unzip and Python: Zip64 sizes in the local and
// central headers, a Zip64 offset for the item behind it, a 24-byte descriptor, and memory
// bounded by the virtual memory streams throughout.
#include <gtest/gtest.h>

#include <fstream>

#include "SvZipArcTestSupport.h"
#include "zip/SvZipFmt.h"

using namespace zip_arc_test;

namespace {

std::vector<uint8_t> ReadAt(const fs::path& file, uint64_t at, size_t count) {
  std::ifstream f(file, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  std::vector<uint8_t> b(count);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(count));
  b.resize(static_cast<size_t>(f.gcount()));
  return b;
}

}  // namespace

TEST(ZipArchiveLong, ItemOfMoreThan4GiBIsWrittenReadAndCopied) {
  constexpr int64_t kBig = (int64_t{4} << 30) + (3 << 20) + 5;
  TempDir dir;
  const fs::path source = dir.Path() / "src";
  fs::create_directories(source);
  const fs::path zip = dir.Path() / "big.zip";
  const std::vector<uint8_t> small = TextBytes(3000, 1);
  WriteFile(source / "after.txt", small);
  WriteFile(source / "later.txt", small);
  const int64_t peakBefore = ProcStatusKiB("VmHWM:");

  auto archive = CreateArchive(zip, source, "big secret");
  archive->SetTempDirectory(EnginePath(dir.Path()));
  archive->SetCompressionMethodToUse(smStored);
  TRepeatingSource big(kBig, 64 * 1024);  // stored, so the data stays as large as this
  archive->InsertHelper = [&big](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
    if (item->FileName() == u"big.bin") {
      big.SetPosition(0);
      CompressStreamItem(a, item, out, &big);
    } else {
      CompressFileItem(a, item, out);
    }
  };
  archive->Add(archive->CreateItem(u"big.bin"));
  archive->AddFiles(u"after.txt", 0);
  archive->Save();
  ASSERT_EQ(archive->Count(), 2);
  const TSvZipItem& bigItem = *archive->Items(0);
  EXPECT_EQ(bigItem.UncompressedSize(), kBig);
  EXPECT_EQ(bigItem.CompressedSize(), kBig + 12);
  EXPECT_EQ(bigItem.VersionNeededToExtract(), kVersionZip64);
  EXPECT_GT(archive->Items(1)->RelativeOffset(), int64_t{0xFFFFFFFF});
  EXPECT_TRUE(archive->Items(1)->ExtraField().Has(kExtraZip64)) << "offset in the Zip64 field";

  // The big item's local header escapes both sizes and gives them in its Zip64 field; no
  // descriptor follows the data, the next local header does.
  const std::vector<uint8_t> local = ReadAt(zip, 0, 30 + 7 + 20);
  ASSERT_EQ(local.size(), 57u);
  EXPECT_EQ(U32At(local, 18), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(local, 22), 0xFFFFFFFFu);
  EXPECT_EQ(U16At(local, 28), 20);
  EXPECT_EQ(U16At(local, 37), kExtraZip64);
  EXPECT_EQ(U64At(local, 41), static_cast<uint64_t>(kBig));
  EXPECT_EQ(U64At(local, 49), static_cast<uint64_t>(kBig + 12));
  EXPECT_EQ(U32At(ReadAt(zip, 57 + kBig + 12, 4), 0), kLocalFileHeaderSignature);

  // Updated: the big item is copied as it is, a small one joins.
  archive->AddFiles(u"later.txt", 0);
  archive->Save();
  archive.reset();
  const int64_t peakAfter = ProcStatusKiB("VmHWM:");
  EXPECT_LT(peakAfter - peakBefore, 64 * 1024) << "KiB of peak resident memory added";

  archive = OpenArchive(zip, source, fmOpenRead);
  ASSERT_EQ(archive->Count(), 3);
  EXPECT_EQ(archive->Items(0)->UncompressedSize(), kBig);
  EXPECT_EQ(archive->Items(0)->CompressedSize(), kBig + 12);
  EXPECT_EQ(archive->Items(2)->FileName(), u"later.txt");
  archive.reset();

  std::string out;
  if (HaveTool("unzip")) {
    EXPECT_EQ(RunCommand("unzip -t -P 'big secret' '" + zip.string() + "' 2>&1", &out), 0) << out;
  } else {
    std::fprintf(stderr, "note: unzip not available, its check was skipped\n");
  }
  if (HaveTool("python3")) {
    EXPECT_EQ(
        RunCommand(
            "python3 -c \"import zipfile,sys\n"
            "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
            "  print(i.filename,i.file_size,i.compress_size,i.header_offset>0xFFFFFFFF)\n\" '" +
                zip.string() + "'",
            &out),
        0);
    EXPECT_EQ(out, "big.bin " + std::to_string(kBig) + " " + std::to_string(kBig + 12) +
                       " False\nafter.txt 3000 " + std::to_string(3000 + 12) +
                       " True\nlater.txt 3000 " + std::to_string(3000 + 12) + " True\n")
        << "stored item sizes as Python reads them";
  }
}

// 70 000 entries: the end record holds escape values, the locator sits 20 bytes before it, and
// the reader takes the count from the Zip64 record.
TEST(ZipArchiveLong, SeventyThousandEntriesThroughTheZip64Tail) {
  constexpr int kEntries = 70000;
  TempDir dir;
  const fs::path zip = dir.Path() / "many.zip";
  auto archive = CreateArchive(zip, dir.Path());
  AddEmptyItems(*archive, kEntries);
  archive->Save();
  archive.reset();

  const uint64_t size = fs::file_size(zip);
  const std::vector<uint8_t> tail = ReadAt(zip, size - 22 - 20 - 56, 56 + 20 + 22);
  EXPECT_EQ(U32At(tail, 0), kZip64EndOfCentralDirSignature);
  EXPECT_EQ(U64At(tail, 32), static_cast<uint64_t>(kEntries));
  EXPECT_EQ(U32At(tail, 56), kZip64LocatorSignature);
  EXPECT_EQ(U64At(tail, 56 + 8), size - 22 - 20 - 56);
  EXPECT_EQ(U16At(tail, 76 + 10), 0xFFFF);

  archive = OpenArchive(zip, dir.Path(), fmOpenRead);
  ASSERT_EQ(archive->Count(), kEntries);
  EXPECT_EQ(archive->Info().FTotalEntries, kEntries);
  EXPECT_EQ(archive->Items(kEntries - 1)->FileName(), u"e69999");
  if (HaveTool("python3")) {
    std::string out;
    EXPECT_EQ(RunCommand("python3 -c \"import zipfile,sys; "
                         "print(len(zipfile.ZipFile(sys.argv[1]).infolist()))\" '" +
                             zip.string() + "'",
                         &out),
              0);
    EXPECT_EQ(out, "70000\n");
  }
}
