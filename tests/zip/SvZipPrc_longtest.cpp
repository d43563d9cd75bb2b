// An item of more than 4 GiB through the item compressor with encryption: Zip64 values in the
// item and its records, memory bounded by the virtual memory streams, and Info-ZIP unzip
// testing the result (sizes, CRC-32, password check).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "ZipTestSupport.h"
#include "zip/SvVMStrm.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipPrc.h"

using namespace zip_test;

namespace {

// A seekable source of `size` bytes that repeats one 4 KiB random block; nothing is held in
// memory beyond the block.
class TRepeatingSource : public TStream {
 public:
  explicit TRepeatingSource(int64_t size) : FSize(size) {
    std::mt19937 g(1);
    for (uint8_t& b : FBlock) b = static_cast<uint8_t>(g());
  }
  int64_t Read(void* buffer, int64_t count) override {
    count = std::min(count, FSize - FPos);
    if (count <= 0) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count;) {
      const int64_t at = (FPos + i) % kBlock;
      const int64_t n = std::min(count - i, kBlock - at);
      std::memcpy(p + i, FBlock + at, static_cast<size_t>(n));
      i += n;
    }
    FPos += count;
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t p = origin == TSeekOrigin::Beginning ? offset
                      : origin == TSeekOrigin::Current ? FPos + offset
                                                       : FSize + offset;
    if (p < 0) return -1;
    FPos = p;
    return p;
  }
  int64_t Size() override { return FSize; }

 private:
  static constexpr int64_t kBlock = 4096;
  int64_t FSize;
  int64_t FPos = 0;
  uint8_t FBlock[kBlock];
};

// Resident and peak resident memory of this process, in KiB.
int64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
  return -1;
}

}  // namespace

TEST(ZipItemCompressionLong, ItemOfMoreThan4GiBIsZip64AndReadableByUnzip) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip not available";
  constexpr int64_t kSize = (int64_t{4} << 30) + (1 << 20) + 17;
  TempDir dir;
  TMemoryStream archiveStream;
  TSvZipArchive archive(&archiveStream, u"big.zip");
  archive.SetPassword("large-item");
  archive.SetTempDirectory(dir.Engine());
  TSvZipItem item;
  item.SetFileName(u"big.bin");
  TSvVirtualMemoryStream data;
  data.SetSwapFileDirectory(dir.Engine());
  TRepeatingSource source(kSize);

  const int64_t rssBefore = StatusKiB("VmRSS:");
  CompressStreamItem(&archive, &item, &data, &source);
  const int64_t peak = StatusKiB("VmHWM:");
  // Two virtual memory streams of 8 MiB each, the encoder's tables and buffers: far below the
  // size of the item or its compressed form.
  EXPECT_LT(peak - rssBefore, 96 * 1024) << "peak " << peak << " KiB, before " << rssBefore;

  EXPECT_EQ(item.UncompressedSize(), kSize);
  EXPECT_EQ(item.CompressionMethod(), 8);
  EXPECT_EQ(item.CompressedSize(), data.Size());
  EXPECT_EQ(item.ItemInfo().FUncompressedSize, 0xFFFFFFFFu);
  EXPECT_TRUE(item.ExtraField().Has(kExtraZip64));
  EXPECT_EQ(item.GeneralPurposeBitFlag(), 0x0009);

  // The archive as the writer lays it out: local header, data, descriptor, directory, end.
  item.RefreshVersions();
  EXPECT_EQ(item.VersionNeededToExtract(), 45);
  const fs::path zipPath = dir.Path() / "big.zip";
  {
    TFileStream zip(Utf8ToU16(zipPath.string()), fmCreate);
    item.SetRelativeOffset(0);
    item.WriteLocalHeader(zip);
    zip.CopyFrom(data, 0);
    item.WriteDataDescriptor(zip);
    TSvZipDirectoryFileFooter footer;
    footer.FDirectoryOffset = zip.Position();
    item.WriteCentralHeader(zip);
    footer.FDirectorySize = zip.Position() - footer.FDirectoryOffset;
    footer.FEntriesOnDisk = footer.FTotalEntries = 1;
    footer.SaveToStream(zip, -1);
  }
  std::string out;
  EXPECT_EQ(RunCommand("unzip -tq -P large-item '" + zipPath.string() + "' 2>&1", &out), 0)
      << out;
  std::string listing;
  ASSERT_EQ(RunCommand("unzip -Zl '" + zipPath.string() + "'", &listing), 0);
  EXPECT_NE(listing.find(std::to_string(kSize)), std::string::npos) << listing;
}
