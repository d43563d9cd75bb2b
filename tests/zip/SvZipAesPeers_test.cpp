// WinZip AES against the real peers. 7-Zip's AES archives (stored and deflated, AES-256 and
// AES-128) are read by our reading side, which names the real method, and their entries are
// decrypted in pieces and authenticated. One-entry archives written with our records and our
// encrypting stream (stored and deflated, ASCII and UTF-8 passwords) are extracted byte for
// byte by 7-Zip and bsdtar, and refused by both with a wrong password.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "SvZipArcTestSupport.h"
#include "zip/SvZipAes.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipItem.h"

using namespace zip_arc_test;

namespace {

// Raw Deflate (no zlib wrapper) of `plain`, or its inflation, by zlib.
std::vector<uint8_t> ZlibDeflateRaw(const std::vector<uint8_t>& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(plain.size())));
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> ZlibInflateRaw(const std::vector<uint8_t>& packed, size_t size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::vector<uint8_t> out(size + 1);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The entry's data and local header as our reading side finds them: the archive is read by
// TSvZipArchive, the local header at the item's offset by the record class.
struct TReadEntry {
  uint16_t method = 0;      // the method field (99)
  uint16_t realMethod = 0;  // as the item names it
  bool aes = false;
  TSvZipAesField field;
  TSvZipAesField localField;
  bool localHasField = false;
  uint32_t crc = 0;
  int64_t uncompressedSize = 0;
  std::vector<uint8_t> data;
};

TReadEntry ReadOnlyEntry(const fs::path& zip) {
  TReadEntry e;
  TSvZipArchive archive(EnginePath(zip), fmOpenRead);
  archive.Load();
  EXPECT_EQ(archive.Count(), 1);
  if (archive.Count() != 1) return e;
  const TSvZipItem& item = *archive.Items(0);
  e.method = item.CompressionMethod();
  e.realMethod = item.DataCompressionMethod();
  e.aes = item.WinZipAes(e.field);
  e.crc = item.CRC32();
  e.uncompressedSize = item.UncompressedSize();
  TFileStream file(EnginePath(zip), fmOpenRead);
  file.SetPosition(item.RelativeOffset());
  TSvZipLocalFileHeader local;
  local.LoadFromStream(file);
  e.localHasField = ReadWinZipAesField(local.FExtraField, e.localField);
  e.data.resize(static_cast<size_t>(item.CompressedSize()));
  file.ReadBuffer(e.data.data(), item.CompressedSize());
  return e;
}

// Decrypts the entry's data in pieces, last piece first, authenticates it and undoes the
// compression; fails the test where a step fails.
std::vector<uint8_t> Opened(const TReadEntry& e, const std::string& password) {
  const size_t salt = WinZipAesSaltSize(e.field.Strength);
  const size_t head = salt + kWinZipAesVerifierSize;
  EXPECT_GE(e.data.size(), head + kWinZipAesCodeSize);
  if (e.data.size() < head + kWinZipAesCodeSize) return {};
  TSvZipAesDecryptor decryptor(password, e.data.data(), e.field.Strength);
  EXPECT_TRUE(decryptor.PasswordMatches());
  std::vector<uint8_t> cipher(e.data.begin() + static_cast<std::ptrdiff_t>(head),
                              e.data.end() - kWinZipAesCodeSize);
  TSvZipAesAuthenticator mac(decryptor.Keys());
  mac.Update(cipher.data(), cipher.size());
  EXPECT_TRUE(mac.Matches(e.data.data() + e.data.size() - kWinZipAesCodeSize));
  constexpr size_t kPiece = 50000;
  for (size_t end = cipher.size(); end > 0;) {
    const size_t begin = end > kPiece ? end - kPiece : 0;
    decryptor.Decrypt(static_cast<int64_t>(begin), cipher.data() + begin, end - begin);
    end = begin;
  }
  if (e.realMethod == kMethodDeflated)
    return ZlibInflateRaw(cipher, static_cast<size_t>(e.uncompressedSize));
  return cipher;
}

// One AE-2 entry written as the writer will write it: the item's records around the data of
// our encrypting stream.
std::vector<uint8_t> OurArchive(const std::string& name, const std::vector<uint8_t>& plain,
                                uint16_t method, const std::string& password) {
  const std::vector<uint8_t> packed = method == kMethodDeflated ? ZlibDeflateRaw(plain) : plain;
  TMemoryStream data;
  {
    TSvZipAesEncryptStream enc(&data, password);
    enc.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    enc.Finish();
  }
  TSvZipItem item;
  item.SetFileName(Utf8ToU16(name));
  item.SetLastModFileTime(0x7A4B);
  item.SetLastModFileDate(0x5A21);
  item.SetExternalFileAttributes(0x20);
  item.SetCompressionMethod(method);
  StampWinZipAesItem(item, method);
  item.SetUncompressedSize(static_cast<int64_t>(plain.size()));
  item.SetCompressedSize(data.Size());
  EXPECT_EQ(data.Size(), static_cast<int64_t>(packed.size()) + kSvZipAesOverhead);
  item.SetRelativeOffset(0);

  TMemoryStream zip;
  item.WriteLocalHeader(zip);
  data.SaveToStream(zip);
  TSvZipDirectoryFileFooter footer;
  footer.FDirectoryOffset = zip.Position();
  item.WriteCentralHeader(zip);
  footer.FDirectorySize = zip.Position() - footer.FDirectoryOffset;
  footer.FEntriesOnDisk = footer.FTotalEntries = 1;
  footer.SaveToStream(zip, -1);
  return BytesOf(zip);
}

class ZipAesPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("7zz")) GTEST_SKIP() << "7zz (Debian's 7zip) not available";
  }
  TempDir FDir;
};

}  // namespace

TEST_F(ZipAesPeers, SevenZipsArchivesReadDecryptAndAuthenticate) {
  // Text compresses (7-Zip deflates it unless told -mx0); random bytes are stored either way.
  const std::vector<uint8_t> text = TextBytes(200000, 1);
  WriteFile(FDir.Path() / "text.txt", text);
  struct TCase {
    const char* label;
    const char* options;
    uint16_t method;
    uint8_t strength;
  };
  const TCase cases[] = {
      {"stored, AES-256", "-mem=AES256 -mx0", kMethodStored, kWinZipAesStrength256},
      {"deflated, AES-256", "-mem=AES256", kMethodDeflated, kWinZipAesStrength256},
      {"deflated, AES-128", "-mem=AES128", kMethodDeflated, kWinZipAesStrength128},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = FDir.Path() / "peer.zip";
    fs::remove(zip);
    std::string out;
    ASSERT_EQ(RunCommand("cd " + Quoted(FDir.Path().string()) + " && 7zz a -tzip " + c.options +
                             " -p'p4ss w0rd' peer.zip text.txt 2>&1",
                         &out),
              0)
        << out;
    const TReadEntry e = ReadOnlyEntry(zip);
    EXPECT_EQ(e.method, kMethodWinZipAes);
    ASSERT_TRUE(e.aes);
    EXPECT_EQ(e.realMethod, c.method);
    EXPECT_EQ(e.field.Strength, c.strength);
    EXPECT_EQ(e.field.Version, kWinZipAesVersionAe2);
    EXPECT_EQ(e.crc, 0u);  // AE-2
    ASSERT_TRUE(e.localHasField);
    EXPECT_EQ(e.localField.Method, c.method);
    EXPECT_TRUE(Opened(e, "p4ss w0rd") == text);
    EXPECT_FALSE(TSvZipAesDecryptor("p4ss w0rd!", e.data.data(), c.strength).PasswordMatches());
  }
}

TEST_F(ZipAesPeers, SevenZipAndBsdtarExtractOurArchivesByteForByte) {
  const bool haveBsdtar = HaveTool("bsdtar");
  if (!haveBsdtar) std::fprintf(stderr, "note: bsdtar not available, 7-Zip only\n");
  struct TCase {
    const char* label;
    std::vector<uint8_t> plain;
    uint16_t method;
    std::string password;
  };
  const TCase cases[] = {
      {"stored, random bytes", RandomBytes(100000, 2), kMethodStored, "p4ss w0rd"},
      {"deflated text, UTF-8 password", TextBytes(150000, 3), kMethodDeflated,
       "p\xC3\xA4sSw\xC3\xB6rd \xE5\xAF\x86"},  // "päsSwörd 密"
      {"empty, stored", {}, kMethodStored, "x"},
      {"one byte, deflated", {0x41}, kMethodDeflated, "x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = FDir.Path() / "ours.zip";
    WriteFile(zip, OurArchive("dir/\xE6\x9B\xB8.bin", c.plain, c.method, c.password));
    const std::string env = "LC_ALL=C.UTF-8 ";
    std::string out;
    const fs::path sevenOut = FDir.Path() / "7z-out";
    fs::remove_all(sevenOut);
    ASSERT_EQ(RunCommand(env + "7zz x -y -p" + Quoted(c.password) + " -o" +
                             Quoted(sevenOut.string()) + " " + Quoted(zip.string()) + " 2>&1",
                         &out),
              0)
        << out;
    EXPECT_TRUE(ReadFile(sevenOut / "dir" / "\xE6\x9B\xB8.bin") == c.plain);
    EXPECT_EQ(RunCommand(env + "7zz t -pwrong " + Quoted(zip.string()) + " >/dev/null 2>&1"), 2);

    if (!haveBsdtar) continue;
    ASSERT_EQ(RunCommand(env + "bsdtar -xOf " + Quoted(zip.string()) + " --passphrase " +
                             Quoted(c.password) + " 2>/dev/null",
                         &out),
              0);
    EXPECT_TRUE(std::vector<uint8_t>(out.begin(), out.end()) == c.plain);
    EXPECT_NE(RunCommand(env + "bsdtar -xOf " + Quoted(zip.string()) +
                         " --passphrase wrong >/dev/null 2>&1"),
              0);
  }
}
