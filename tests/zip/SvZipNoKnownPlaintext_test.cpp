// With the traditional cipher no file's known form reaches the cipher as it is: the entries of
// a PDF, an Office document, a JPEG, noise and small text files are deflated in dynamic-Huffman
// blocks only (decrypted, their streams hold no stored and no fixed-code block that carries
// bytes), on one thread and in pieces on several; and two files that share their first 8 KiB
// start with different compressed bytes, as the codes of a dynamic block depend on all of it.
#include <gtest/gtest.h>

#include "SvZipArcTestSupport.h"
#include "deflate/DeflateStreamCheck.h"
#include "deflate/FileLikeInputs.h"
#include "zip/SvDfCryS.h"

using namespace zip_arc_test;

namespace {

constexpr const char* kPassword = "no-known-plaintext";

// The Deflate stream of an entry, decrypted; empty when its encryption header does not check.
std::vector<uint8_t> DecryptedStream(const std::vector<uint8_t>& archive, const TEntryView& e) {
  const uint8_t* data = archive.data() + e.dataOffset;
  uint8_t header[12];
  std::copy_n(data, 12, header);
  TSvZipDecryptEngine cipher;
  if (!cipher.Start(header, kPassword, static_cast<uint8_t>(e.crc >> 24))) return {};
  std::vector<uint8_t> stream(data + 12, data + e.compressedSize);
  cipher.DecodeBuffer(stream.data(), stream.size());
  return stream;
}

class ZipNoKnownPlaintext : public ::testing::Test {
 protected:
  ZipNoKnownPlaintext() : FSource(FDir.Path() / "src"), FZip(FDir.Path() / "out.zip") {
    fs::create_directories(FSource);
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteFile(FSource / name, bytes);
    FFiles[name] = bytes;
  }
  // The archive of every file, saved on `threads` threads, and parsed.
  std::vector<uint8_t> Save(uint32_t threads) {
    fs::remove(FZip);
    auto archive = CreateArchive(FZip, FSource, kPassword);
    archive->SetThreads(threads);
    archive->AddFiles(u"*.*", 0);
    archive->Save();
    archive.reset();
    return ReadFile(FZip.string());
  }

  TempDir FDir;
  fs::path FSource;
  fs::path FZip;
  std::map<std::string, std::vector<uint8_t>> FFiles;
};

TEST_F(ZipNoKnownPlaintext, EncryptedEntriesAreDynamicBlocksOnly) {
  Put("invoice.pdf", deflate_test::PdfLike(300000, 1));
  Put("report-large.pdf", deflate_test::PdfLike(3u << 20, 2));  // in pieces on several threads
  Put("photo.jpg", deflate_test::JpegLike(200000, 3));
  Put("noise.bin", deflate_test::RandomBytes(70000, 4));
  Put("table.csv", deflate_test::CsvLine43());
  Put("config.xml", deflate_test::XmlFile77());
  Put("one.txt", {'x'});
  if (const auto office = deflate_test::OfficeLike(200000, 5)) Put("report.docx", *office);
  for (const uint32_t threads : {1u, 4u}) {
    const std::vector<uint8_t> archive = Save(threads);
    const TArchiveView v = ParseArchive(archive);
    ASSERT_EQ(v.entries.size(), FFiles.size());
    for (const TEntryView& e : v.entries) {
      const std::string label = e.name + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(e.method, kMethodDeflated) << label;
      const std::vector<uint8_t> stream = DecryptedStream(archive, e);
      ASSERT_FALSE(stream.empty()) << label;
      const deflate_check::ZlibBlockWalk walk = deflate_check::ZlibBlocks(stream);
      ASSERT_TRUE(walk.ok) << label << ": " << walk.error;
      EXPECT_EQ(walk.output, FFiles[e.name]) << label;
      for (size_t k = 0; k < walk.blocks.size(); ++k) {
        const deflate_check::ZlibBlock& block = walk.blocks[k];
        if (block.outSize == 0 && block.type == deflate_check::BlockType::Stored) {
          // An empty stored block ends a piece on a byte boundary; never the first block.
          EXPECT_GT(k, 0u) << label;
          continue;
        }
        EXPECT_EQ(block.type, deflate_check::BlockType::Dynamic)
            << label << ": block " << k << " is " << deflate_check::BlockTypeName(block.type)
            << " and carries " << block.outSize << " bytes";
      }
    }
  }
}

TEST_F(ZipNoKnownPlaintext, SharedBeginningsGiveDifferentFirstBytes) {
  // Two PDFs alike in their first 8 KiB, different after it.
  std::vector<uint8_t> a = deflate_test::PdfLike(60000, 6);
  std::vector<uint8_t> b = a;
  for (size_t k = 8192; k < b.size(); ++k) b[k] ^= static_cast<uint8_t>(k * 31 + 7);
  Put("a.pdf", a);
  Put("b.pdf", b);
  const std::vector<uint8_t> archive = Save(1);
  const TArchiveView v = ParseArchive(archive);
  ASSERT_EQ(v.entries.size(), 2u);
  const std::vector<uint8_t> first = DecryptedStream(archive, v.entries[0]);
  const std::vector<uint8_t> second = DecryptedStream(archive, v.entries[1]);
  ASSERT_GE(first.size(), 16u);
  ASSERT_GE(second.size(), 16u);
  EXPECT_FALSE(std::equal(first.begin(), first.begin() + 16, second.begin()))
      << "the compressed streams begin alike";
}

}  // namespace
