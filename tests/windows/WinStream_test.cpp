// Streams over Windows handles: positional transfers on one thread leave the position of another
// alone, sharing modes as the runtime's mode bits ask, errors that say what went wrong, and the
// private temporary files that vanish with their handle.
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "WinTestFolder.h"
#include "platform/Exceptions.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"

namespace {

using win_test::TempFolder;

// Two threads share one TFileStream: the test's own thread appends through the file position, the
// other uses ReadAt only. A ReadAt that moved the position would make a later append land in the
// wrong place, which the checks after the join would show.
TEST(WinStream, PositionalReadsOnAnotherThreadLeaveTheWriterAlone) {
  TempFolder folder;
  TFileStream file(folder.Engine(L"s.bin"), fmCreate);
  constexpr int kBlocks = 2000;
  constexpr int kBlock = 512;
  std::atomic<int> written{0};
  std::atomic<bool> mismatch{false};
  // The reader checks blocks already written, at their offsets, while the writer goes on.
  std::thread reader([&] {
    std::vector<uint8_t> block(kBlock);
    // Rounds spent waiting for the first block count too, so the loop ends after 4000 rounds at
    // the latest and the join returns even if the writer is slow.
    for (int round = 0; round < 4000 && written.load() < kBlocks; ++round) {
      const int n = written.load();
      if (n == 0) continue;
      // The remainder picks a block below n, so one that is complete: round 7 with 3 blocks
      // written reads block 1.
      const int k = round % n;
      if (file.ReadAt(int64_t{k} * kBlock, block.data(), kBlock) != kBlock ||
          block[0] != static_cast<uint8_t>(k) || block[kBlock - 1] != static_cast<uint8_t>(k))
        mismatch = true;
    }
  });
  std::vector<uint8_t> block(kBlock);
  for (int k = 0; k < kBlocks; ++k) {
    // The fill is the low byte of k, so the pattern repeats after 256 blocks: block 256 holds 0
    // again, like block 0.
    std::fill(block.begin(), block.end(), static_cast<uint8_t>(k));
    file.WriteBuffer(block.data(), kBlock);
    // Raised only after the write has returned; otherwise the reader could ask for a block that is
    // still short.
    written = k + 1;
  }
  reader.join();
  EXPECT_FALSE(mismatch);
  // 2000 blocks of 512 bytes make 1,024,000, with no gap and no overlap.
  EXPECT_EQ(file.Position(), int64_t{kBlocks} * kBlock);
  EXPECT_EQ(file.Size(), int64_t{kBlocks} * kBlock);
  const std::string content = folder.Read(L"s.bin");
  for (int k = 0; k < kBlocks; ++k)
    ASSERT_EQ(static_cast<uint8_t>(content[size_t(k) * kBlock]), static_cast<uint8_t>(k)) << k;

  // Gathered writes and scattered reads at an offset, past the end included.
  const TConstIoSlice out[] = {{"abc", 3}, {"defg", 4}};
  // Replaces bytes 10 to 16, inside block 0, so the file does not grow.
  file.WriteBufferAt(10, out);
  char a[2], b[5];
  // Cut at 2 and 5 where the write was cut at 3 and 4: a takes "ab", and b takes "cdefg" across
  // the seam.
  const TIoSlice in[] = {{a, 2}, {b, 5}};
  EXPECT_EQ(file.ReadAt(10, in), 7);
  EXPECT_EQ(std::string(a, 2) + std::string(b, 5), "abcdefg");
  // Only three bytes are left before the end, so a request for five comes back short; wholly past
  // the end the count is 0, not an error.
  EXPECT_EQ(file.ReadAt(file.Size() - 3, b, 5), 3);
  EXPECT_EQ(file.ReadAt(file.Size() + 10, b, 5), 0);
  EXPECT_EQ(file.Position(), int64_t{kBlocks} * kBlock);
}

TEST(WinStream, SeekSizeAndTruncate) {
  TempFolder folder;
  TFileStream file(folder.Engine(L"t.bin"), fmCreate);
  file.WriteBuffer("0123456789", 10);
  // Ten bytes less four gives position 6.
  EXPECT_EQ(file.Seek(-4, TSeekOrigin::End), 6);
  char c[4];
  file.ReadBuffer(c, 4);
  EXPECT_EQ(std::string(c, 4), "6789");
  EXPECT_EQ(file.Read(c, 4), 0);
  // At the end Read reports 0, while ReadBuffer must fill the whole count and throws.
  EXPECT_THROW(file.ReadBuffer(c, 1), EReadError);
  // The position stood at 10, beyond the new end, and is expected to come back to 3.
  file.SetSize(3);
  EXPECT_EQ(file.Position(), 3);
  EXPECT_EQ(file.Size(), 3);
  // A target before the start is reported as -1, not thrown.
  EXPECT_EQ(file.Seek(-1, TSeekOrigin::Beginning), -1);
  EXPECT_EQ(folder.Read(L"t.bin"), "012");
}

TEST(WinStream, SharingModesAreTheRuntimes) {
  TempFolder folder;
  folder.File(L"shared.txt", "data");
  const std::u16string name = folder.Engine(L"shared.txt");
  {
    TFileStream reader(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_NO_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone));
    // Refused because the first reader denies writing, whatever the newcomer itself would share.
    EXPECT_THROW(TFileStream(name, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
    // A file open for reading can still be renamed, as on POSIX.
    EXPECT_TRUE(::MoveFileExW(folder.Path(L"shared.txt").c_str(), folder.Path(L"moved.txt").c_str(),
                              0));
    char c[4];
    reader.ReadBuffer(c, 4);
    EXPECT_EQ(std::string(c, 4), "data");
    // The old name is restored for the next block, which opens the file by it.
    EXPECT_TRUE(::MoveFileExW(folder.Path(L"moved.txt").c_str(), folder.Path(L"shared.txt").c_str(),
                              0));
  }
  {
    // Opens only because the reader above was closed with its scope.
    TFileStream exclusive(name, fmOpenReadWrite | fmShareExclusive);
    EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);
  }
}

TEST(WinStream, FailuresNameTheFileAndTheReason) {
  TempFolder folder;
  folder.Dir(L"dir");
  const struct {
    std::u16string name;
    uint16_t mode;
    const char* reason;
  } cases[] = {
      {folder.Engine(L"missing.txt"), fmOpenRead, "does not exist"},
      {folder.Engine(L"dir"), fmOpenRead, "It is a folder."},
      {folder.Engine(L"nodir\\x.txt"), fmCreate, "folder does not exist"},
      {folder.Engine(L"dir"), fmCreate, "It is a folder."},
  };
  for (const auto& c : cases) {
    try {
      TFileStream s(c.name, c.mode);
      // Reached only when the constructor did not throw; the remaining cases still run.
      ADD_FAILURE() << "opened " << U16ToUtf8(c.name);
    } catch (const EStreamError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(U16ToUtf8(c.name)), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      // Creating must fail with EFCreateError, and opening with some other EStreamError.
      EXPECT_EQ(dynamic_cast<const EFCreateError*>(&e) != nullptr, c.mode == fmCreate);
    }
  }
}

TEST(WinTempFiles, PrivateFilesAreUnsharedAndVanishWithTheirHandle) {
  TempFolder folder;
  std::u16string name;
  {
    std::unique_ptr<TFileStream> swap = CreatePrivateTempFile(folder.Engine(), "VMS");
    name = swap->FileName();
    EXPECT_TRUE(name.starts_with(folder.Engine(L"VMS"))) << U16ToUtf8(name);
    swap->WriteBuffer("secret", 6);
    swap->SetPosition(0);
    char c[6];
    swap->ReadBuffer(c, 6);
    EXPECT_EQ(std::string(c, 6), "secret");
    // Nobody else can open it.
    EXPECT_EQ(::CreateFileW(win_test::Wide(name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
  }
  // The stream was destroyed with the scope above, and its file went with it.
  EXPECT_TRUE(folder.Names().empty());

  // A folder that does not exist gives the temporary folder.
  std::unique_ptr<TFileStream> elsewhere = CreatePrivateTempFile(folder.Engine(L"none"), "VMS");
  EXPECT_TRUE(elsewhere->FileName().starts_with(TempDirectoryPath()));
  EXPECT_EQ(TempDirectoryPath().back(), u'\\');

  const std::u16string named = CreateNamedTempFile(folder.Engine(), "VMS");
  ASSERT_FALSE(named.empty());
  EXPECT_TRUE(named.starts_with(folder.Engine(L"VMS")));
  EXPECT_TRUE(named.ends_with(u".tmp"));
  // Unlike the private file, this one stays in the folder after the call, and is the only entry
  // there.
  EXPECT_EQ(folder.Names().size(), 1u);
}

}  // namespace
