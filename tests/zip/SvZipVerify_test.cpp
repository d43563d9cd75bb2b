// The check of a written archive: entries of every size go through it in batches, large ones
// decrypted in runs from the keys noted at their checkpoints; a byte changed after compression
// or keys noted wrong fail the save with the entry named, and an entry without usable
// checkpoints is still checked in one pass.
#include <gtest/gtest.h>

#include "SvZipArcTestSupport.h"
#include "archive/SvExcept.h"

using namespace zip_arc_test;

namespace {

class ZipVerify : public ::testing::Test {
 protected:
  ZipVerify() : FSource(FDir.Path() / "src"), FZip(FDir.Path() / "out.zip") {
    fs::create_directories(FSource);
    // Small entries around one large entry of several checkpoints and more than a batch, half
    // of it incompressible.
    for (int i = 0; i < 40; ++i)
      Put("s" + std::to_string(i) + ".txt", TextBytes(static_cast<size_t>(i * 977 % 30000), i));
    std::vector<uint8_t> big = RandomBytes(700000, 1);
    const std::vector<uint8_t> text = TextBytes(900000, 2);
    big.insert(big.end(), text.begin(), text.end());
    Put("big.bin", big);
  }
  void Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    WriteFile(FSource / relative, bytes);
    FFiles[relative] = bytes;
  }

  TempDir FDir;
  fs::path FSource;
  fs::path FZip;
  std::map<std::string, std::vector<uint8_t>> FFiles;
};

TEST_F(ZipVerify, EntriesOfEverySizeReadBack) {
  for (const std::string password : {"", "pw"}) {
    for (const uint32_t threads : {1u, 2u}) {
      fs::remove(FZip);
      auto archive = CreateArchive(FZip, FSource, password);
      archive->SetThreads(threads);
      archive->AddFiles(u"*.*", 0);
      ASSERT_NO_THROW(archive->Save()) << password << threads;
      archive.reset();
      std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
      std::string error;
      ASSERT_TRUE(PythonRead(FZip, password, members, error)) << error;
      ASSERT_EQ(members.size(), FFiles.size());
      for (const auto& [name, bytes] : members) EXPECT_EQ(bytes, FFiles[name]) << name;
    }
  }
}

// What the helper does to the large entry after compressing it, and whether the save must
// still pass.
struct TTamper {
  const char* what;
  void (*apply)(TSvZipItem& item, std::vector<uint8_t>& data);
  bool passes;
  const char* fault;  // part of the message when it fails
};

const TTamper kTampers[] = {
    {"a byte changed in the middle of the data",
     [](TSvZipItem&, std::vector<uint8_t>& data) { data[data.size() / 2] ^= 0x40; }, false, ""},
    {"the keys of one checkpoint noted wrong",
     [](TSvZipItem& item, std::vector<uint8_t>&) {
       std::vector<TSvZipCipherKeys> keys = item.TakeCipherCheckpoints();
       keys.at(5).Key[1] ^= 1;
       item.SetCipherCheckpoints(keys);
     },
     false, "decrypt as one stream"},
    {"no checkpoints",
     [](TSvZipItem& item, std::vector<uint8_t>&) { item.TakeCipherCheckpoints(); }, true, ""},
    {"fewer checkpoints than the data has",
     [](TSvZipItem& item, std::vector<uint8_t>&) {
       std::vector<TSvZipCipherKeys> keys = item.TakeCipherCheckpoints();
       keys.pop_back();
       item.SetCipherCheckpoints(keys);
     },
     true, ""},
};

TEST_F(ZipVerify, LargeEntryTamperedAfterCompression) {
  for (const TTamper& tamper : kTampers) {
    fs::remove(FZip);
    auto archive = CreateArchive(FZip, FSource, "pw");
    archive->InsertHelper = [&tamper](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
      if (item->FileName() != u"big.bin") {
        CompressFileItem(a, item, out);
        return;
      }
      TMemoryStream data;
      CompressFileItem(a, item, &data);
      std::vector<uint8_t> bytes = BytesOf(data);
      tamper.apply(*item, bytes);
      out->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    };
    archive->AddFiles(u"*.*", 0);
    if (tamper.passes) {
      EXPECT_NO_THROW(archive->Save()) << tamper.what;
      continue;
    }
    try {
      archive->Save();
      ADD_FAILURE() << tamper.what << ": saved";
    } catch (const ESvZipVerifyFailed& e) {
      EXPECT_NE(std::string(e.what()).find("big.bin"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(tamper.fault), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(FZip)) << tamper.what;
  }
}

}  // namespace
