// An item of more than 4 GiB through the item compressor with encryption: Zip64 values in the
// item and its records, memory bounded by the virtual memory streams, and Info-ZIP unzip
// testing the result (sizes, CRC-32, password check).
#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "zip/SvVMStrm.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipPrc.h"

using namespace zip_test;

TEST(ZipItemCompressionLong, ItemOfMoreThan4GiBIsZip64AndReadableByUnzip) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip not available";
  constexpr int64_t kSize = (int64_t{4} << 30) + (1 << 20) + 17;
  TempDir dir;
  TMemoryStream archiveStream;
  TSvZipArchive archive(&archiveStream, u"big.zip");
  archive.SetPassword("large-item");
  archive.SetTempDirectory(dir.Engine());
  // A fixed number of threads, whatever the machine has: the memory bound below counts them.
  constexpr uint32_t kThreads = 4;
  archive.SetThreads(kThreads);
  TSvZipItem item;
  item.SetFileName(u"big.bin");
  TSvVirtualMemoryStream data;
  data.SetSwapFileDirectory(dir.Engine());
  TRepeatingSource source(kSize, 4096);

  const int64_t rssBefore = ProcStatusKiB("VmRSS:");
  CompressStreamItem(&archive, &item, &data, &source);
  const int64_t peak = ProcStatusKiB("VmHWM:");
  // Two virtual memory streams of 8 MiB each and the encoder's tables and buffers, plus the
  // pieces in flight on each thread: far below the size of the item or its compressed form.
  EXPECT_LT(peak - rssBefore, (48 + 12 * int64_t{kThreads}) * 1024)
      << "peak " << peak << " KiB, before " << rssBefore << ", " << kThreads << " threads";

  EXPECT_EQ(item.UncompressedSize(), kSize);
  EXPECT_EQ(item.CompressionMethod(), 8);
  EXPECT_EQ(item.CompressedSize(), data.Size());
  EXPECT_EQ(item.ItemInfo().FUncompressedSize, 0xFFFFFFFFu);
  EXPECT_TRUE(item.ExtraField().Has(kExtraZip64));
  EXPECT_EQ(item.GeneralPurposeBitFlag(), kFlagEncrypted);

  // The archive as the writer lays it out: local header, data, directory, end.
  item.RefreshVersions();
  EXPECT_EQ(item.VersionNeededToExtract(), 45);
  const fs::path zipPath = dir.Path() / "big.zip";
  {
    TFileStream zip(Utf8ToU16(zipPath.string()), fmCreate);
    item.SetRelativeOffset(0);
    item.WriteLocalHeader(zip);
    zip.CopyFrom(data, 0);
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
