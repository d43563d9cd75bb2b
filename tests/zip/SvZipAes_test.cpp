// WinZip AES entries (AE-2, AES-256): an entry 7-Zip wrote decrypts and authenticates, and our
// encrypting stream given its salt writes the same bytes; round trips with pieces decrypted out
// of order and on several threads; a changed byte or a wrong password is caught; the 0x9901
// sub-field and the stamped item. Needs no POSIX host: it runs under Wine as well (CNG).
#include "zip/SvZipAes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "support/TestData.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipItem.h"

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<uint8_t> BytesOf(TMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  return test_support::RandomBytes<std::vector<uint8_t>>(n, seed);
}

// Hands out the given bytes as the salt.
TSvRandomSource FixedSalt(std::vector<uint8_t> salt) {
  return [salt](void* buffer, size_t count) {
    ASSERT_EQ(count, salt.size());
    std::copy(salt.begin(), salt.end(), static_cast<uint8_t*>(buffer));
  };
}

// The entry's data as the stream writes it: salt, verifier, ciphertext, code.
std::vector<uint8_t> Encrypted(const std::vector<uint8_t>& plain, const std::string& password,
                               TSvRandomSource random = {}) {
  TMemoryStream out;
  TSvZipAesEncryptStream enc(&out, password, std::move(random));
  enc.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
  enc.Finish();
  return BytesOf(out);
}

// 7-Zip 26.02 (`7zz a -tzip -mem=AES256 -mx0 -ppassword`), the data of its entry "f.txt":
// 44 bytes stored, so the keystream runs over three counter blocks, the last one in part.
const std::string kPeerPlain = "WinZip AES, counter blocks: one, two, three.";
const char* const kPeerData =
    "54ee0995e423d72e5e4d82441045fff5"  // salt
    "a730"                              // verifier
    "094a48f6ad7d96531b2b64714a3d3074f5b18a515c8c3be6b2a7e28dd008bcb7eeadb177d355c68b9df70426"
    "2987b2488c595d413bbe";  // code

struct TEntryParts {
  std::vector<uint8_t> header, ciphertext, code;
};
TEntryParts Split(const std::vector<uint8_t>& data) {
  EXPECT_GE(data.size(), static_cast<size_t>(kSvZipAesOverhead));
  const auto cipherEnd = data.end() - kWinZipAesCodeSize;
  return {{data.begin(), data.begin() + kSvZipAesHeaderSize},
          {data.begin() + kSvZipAesHeaderSize, cipherEnd},
          {cipherEnd, data.end()}};
}

bool Authentic(const TSvZipAesDecryptor& decryptor, const TEntryParts& parts) {
  TSvZipAesAuthenticator mac(decryptor.Keys());
  mac.Update(parts.ciphertext.data(), parts.ciphertext.size());
  return mac.Matches(parts.code.data());
}

}  // namespace

// ---- Against 7-Zip's bytes -------------------------------------------------------------------

TEST(ZipAes, SevenZipsEntryDecryptsAndAuthenticates) {
  const TEntryParts parts = Split(FromHex(kPeerData));
  TSvZipAesDecryptor decryptor("password", parts.header.data());
  ASSERT_TRUE(decryptor.PasswordMatches());
  EXPECT_TRUE(Authentic(decryptor, parts));
  std::vector<uint8_t> plain = parts.ciphertext;
  decryptor.Decrypt(0, plain.data(), plain.size());
  EXPECT_EQ(std::string(plain.begin(), plain.end()), kPeerPlain);
}

TEST(ZipAes, OurStreamWithSevenZipsSaltWritesSevenZipsBytes) {
  const std::vector<uint8_t> peer = FromHex(kPeerData);
  const std::vector<uint8_t> plain(kPeerPlain.begin(), kPeerPlain.end());
  const std::vector<uint8_t> salt(peer.begin(), peer.begin() + kSvZipAesSaltSize);
  EXPECT_EQ(Encrypted(plain, "password", FixedSalt(salt)), peer);
}

// ---- Round trips -----------------------------------------------------------------------------

TEST(ZipAes, PiecesDecryptInAnyOrderAndTheCodeAuthenticates) {
  // Long enough for the counter to carry into its second byte (256 blocks) and for several
  // library calls per write; written in irregular pieces into a sink.
  const std::vector<uint8_t> plain = RandomBytes(300007, 1);
  TMemoryStream out;
  {
    TSvZipAesEncryptStream enc(&out, "correct horse");
    size_t done = 0;
    for (size_t step = 1; done < plain.size(); step = step * 7 % 70001 + 1) {
      const size_t n = std::min(step, plain.size() - done);
      ASSERT_EQ(enc.Write(plain.data() + done, static_cast<int64_t>(n)), static_cast<int64_t>(n));
      done += n;
    }
    EXPECT_EQ(enc.DataBytes(), static_cast<int64_t>(plain.size()));
    enc.Finish();
  }
  const std::vector<uint8_t> data = BytesOf(out);
  ASSERT_EQ(data.size(), plain.size() + kSvZipAesOverhead);
  const TEntryParts parts = Split(data);

  TSvZipAesDecryptor decryptor("correct horse", parts.header.data());
  ASSERT_TRUE(decryptor.PasswordMatches());
  EXPECT_TRUE(Authentic(decryptor, parts));

  // Cut at random points (inside blocks as well as on their edges), decrypted last piece first.
  std::mt19937 g(7);
  std::vector<size_t> cuts = {0, 15, 16, 17, 4095, 4096, 4097, plain.size()};
  for (int i = 0; i < 40; ++i) cuts.push_back(g() % plain.size());
  std::sort(cuts.begin(), cuts.end());
  std::vector<uint8_t> text = parts.ciphertext;
  for (size_t i = cuts.size() - 1; i > 0; --i)
    decryptor.Decrypt(static_cast<int64_t>(cuts[i - 1]), text.data() + cuts[i - 1],
                      cuts[i] - cuts[i - 1]);
  EXPECT_TRUE(text == plain);

  // The same on four threads at once, each taking every fourth piece of 10000 bytes.
  std::vector<uint8_t> threaded = parts.ciphertext;
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t at = t * 10000; at < threaded.size(); at += 40000)
        decryptor.Decrypt(static_cast<int64_t>(at), threaded.data() + at,
                          std::min<size_t>(10000, threaded.size() - at));
    });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(threaded == plain);

  // The code fed in pieces of any size gives the same verdict.
  TSvZipAesAuthenticator mac(decryptor.Keys());
  for (size_t at = 0; at < parts.ciphertext.size(); at += 4099)
    mac.Update(parts.ciphertext.data() + at, std::min<size_t>(4099, parts.ciphertext.size() - at));
  EXPECT_TRUE(mac.Matches(parts.code.data()));
}

TEST(ZipAes, AChangedByteFailsTheCodeAndAWrongPasswordTheVerifier) {
  const std::vector<uint8_t> plain = RandomBytes(1000, 2);
  const TEntryParts parts = Split(Encrypted(plain, "secret"));
  TSvZipAesDecryptor decryptor("secret", parts.header.data());
  ASSERT_TRUE(decryptor.PasswordMatches());
  ASSERT_TRUE(Authentic(decryptor, parts));
  for (size_t at : {size_t{0}, size_t{500}, plain.size() - 1}) {
    TEntryParts changed = parts;
    changed.ciphertext[at] ^= 0x01;
    EXPECT_FALSE(Authentic(decryptor, changed)) << "data byte " << at;
  }
  for (size_t at : {size_t{0}, size_t{kWinZipAesCodeSize - 1}}) {
    TEntryParts changed = parts;
    changed.code[at] ^= 0x80;
    EXPECT_FALSE(Authentic(decryptor, changed)) << "code byte " << at;
  }
  // A changed salt gives other keys: the verifier fails (but for one chance in 65536; this
  // salt is not that chance).
  TEntryParts salted = parts;
  salted.header[3] ^= 0x10;
  EXPECT_FALSE(TSvZipAesDecryptor("secret", salted.header.data()).PasswordMatches());
  for (const char* wrong : {"Secret", "secret ", "", "secre"})
    EXPECT_FALSE(TSvZipAesDecryptor(wrong, parts.header.data()).PasswordMatches()) << wrong;
}

// The same salt gives the same bytes however the data is cut into writes; the secure source
// gives every entry a salt of its own; the password's bytes are taken as they are (UTF-8 and
// Latin-1 forms of one password are two passwords).
TEST(ZipAes, SaltsAndPasswordBytes) {
  const std::vector<uint8_t> plain = RandomBytes(70000, 3);
  const std::vector<uint8_t> salt = RandomBytes(16, 4);
  const std::vector<uint8_t> whole = Encrypted(plain, "pw", FixedSalt(salt));
  TMemoryStream pieces;
  {
    TSvZipAesEncryptStream enc(&pieces, "pw", FixedSalt(salt));
    for (size_t at = 0; at < plain.size(); at += 333)
      enc.WriteBuffer(plain.data() + at,
                      static_cast<int64_t>(std::min<size_t>(333, plain.size() - at)));
    enc.Finish();
  }
  EXPECT_TRUE(BytesOf(pieces) == whole);
  EXPECT_TRUE(std::equal(salt.begin(), salt.end(), whole.begin()));

  const std::vector<uint8_t> a = Encrypted({}, "pw"), b = Encrypted({}, "pw");
  ASSERT_EQ(a.size(), static_cast<size_t>(kSvZipAesOverhead));
  EXPECT_FALSE(std::equal(a.begin(), a.begin() + 16, b.begin()));

  const TEntryParts utf8 = Split(Encrypted(plain, "p\xC3\xA4ss", FixedSalt(salt)));
  const TEntryParts latin1 = Split(Encrypted(plain, "p\xE4ss", FixedSalt(salt)));
  EXPECT_NE(utf8.ciphertext, latin1.ciphertext);
  EXPECT_TRUE(TSvZipAesDecryptor("p\xC3\xA4ss", utf8.header.data()).PasswordMatches());
}

// A check that takes the writer's keys decrypts like one that derives them from the password.
TEST(ZipAes, TheWritersKeysServeTheCheck) {
  const std::vector<uint8_t> plain = RandomBytes(5000, 5);
  TMemoryStream out;
  TSvZipAesEncryptStream enc(&out, "pw");
  enc.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
  enc.Finish();
  const TEntryParts parts = Split(BytesOf(out));
  const TSvZipAesDecryptor decryptor(enc.Keys(), parts.header.data() + kSvZipAesSaltSize);
  EXPECT_TRUE(decryptor.PasswordMatches());
  EXPECT_TRUE(Authentic(decryptor, parts));
  std::vector<uint8_t> text = parts.ciphertext;
  decryptor.Decrypt(0, text.data(), text.size());
  EXPECT_TRUE(text == plain);
}

TEST(ZipAes, ProgrammingErrorsAndSinkFailures) {
  TMemoryStream out;
  EXPECT_THROW(TSvZipAesEncryptStream(&out, ""), EAssertionFailed);
  TSvZipAesEncryptStream enc(&out, "pw");
  uint8_t b = 0;
  EXPECT_THROW(enc.Read(&b, 1), EAssertionFailed);
  enc.Finish();
  EXPECT_TRUE(enc.Finished());
  EXPECT_THROW(enc.WriteBuffer("x", 1), EAssertionFailed);
  EXPECT_THROW(enc.Finish(), EAssertionFailed);
  EXPECT_EQ(out.Size(), kSvZipAesOverhead);

  // A sink that accepts nothing: the header, a write and the code all raise its error.
  class TDeadSink : public TMemoryStream {
   public:
    int FAccept = 0;  // writes to accept before failing
    int64_t Write(const void* buffer, int64_t count) override {
      return FAccept-- > 0 ? TMemoryStream::Write(buffer, count) : 0;
    }
  };
  TDeadSink dead;
  EXPECT_THROW(TSvZipAesEncryptStream(&dead, "pw"), EWriteError);
  TDeadSink once;
  once.FAccept = 1;
  TSvZipAesEncryptStream enc2(&once, "pw");
  EXPECT_THROW(enc2.WriteBuffer("abc", 3), EWriteError);
  TDeadSink twice;
  twice.FAccept = 2;
  TSvZipAesEncryptStream enc3(&twice, "pw");
  enc3.WriteBuffer("abc", 3);
  EXPECT_THROW(enc3.Finish(), EWriteError);
}

// ---- The 0x9901 sub-field and the item -------------------------------------------------------

TEST(ZipAes, SubFieldIsSevenBytesAndOnlyAReadableOneIsRead) {
  TSvExtraField extra;
  PutWinZipAesField(extra, kMethodDeflated);
  const uint8_t* data;
  uint16_t size;
  ASSERT_TRUE(extra.Get(kExtraWinZipAes, data, size));
  EXPECT_EQ(std::vector<uint8_t>(data, data + size), FromHex("0200414503"
                                                             "0800"));
  TSvZipAesField field;
  ASSERT_TRUE(ReadWinZipAesField(extra, field));
  EXPECT_EQ(field.Version, kWinZipAesVersionAe2);
  EXPECT_EQ(field.Strength, kWinZipAesStrength256);
  EXPECT_EQ(field.Method, kMethodDeflated);

  struct TCase {
    const char* label;
    const char* hex;
    bool readable;
  };
  const TCase cases[] = {
      {"AE-1, AES-128, stored",
       "0100414501"
       "0000",
       true},
      {"AE-2, AES-192, bzip2",
       "0200414502"
       "0c00",
       true},
      {"version 3",
       "0300414503"
       "0800",
       false},
      {"vendor \"AF\"",
       "0200414603"
       "0800",
       false},
      {"strength 0",
       "0200414500"
       "0800",
       false},
      {"strength 4",
       "0200414504"
       "0800",
       false},
      {"6 bytes",
       "0200414503"
       "08",
       false},
      {"8 bytes",
       "0200414503"
       "080000",
       false},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> bytes = FromHex(c.hex);
    TSvExtraField e;
    e.Put(kExtraWinZipAes, bytes.data(), static_cast<uint16_t>(bytes.size()));
    TSvZipAesField got;
    got.Method = 0x1234;
    EXPECT_EQ(ReadWinZipAesField(e, got), c.readable) << c.label;
    if (!c.readable) {
      EXPECT_EQ(got.Method, 0x1234) << c.label << ": left unchanged";
    }
  }
  TSvExtraField none;
  EXPECT_FALSE(ReadWinZipAesField(none, field));
}

TEST(ZipAes, StampedItemCarriesTheSubFieldInBothHeadersAndNeedsVersion51) {
  TSvZipItem item;
  item.SetFileName(u"a.txt");
  item.SetCompressionMethod(kMethodDeflated);
  item.SetCRC32(0xDEADBEEF);
  StampWinZipAesItem(item, kMethodDeflated);
  EXPECT_EQ(item.CompressionMethod(), kMethodWinZipAes);
  EXPECT_EQ(item.DataCompressionMethod(), kMethodDeflated);
  EXPECT_TRUE(item.IsEncrypted());
  EXPECT_EQ(item.CRC32(), 0u);
  EXPECT_EQ(item.VersionNeededToExtract(), kVersionWinZipAes);
  TSvZipAesField aes;
  ASSERT_TRUE(item.WinZipAes(aes));
  EXPECT_EQ(aes.Method, kMethodDeflated);
  // Later changes of the flag or the sizes keep the version AES needs (also with Zip64).
  item.SetGeneralPurposeBitFlag(item.GeneralPurposeBitFlag() | kFlagDeflateBit1);
  item.SetUncompressedSize(int64_t{5} << 32);
  item.SetCompressedSize(int64_t{5} << 32);
  EXPECT_EQ(item.VersionNeededToExtract(), kVersionWinZipAes);
  item.SetUncompressedSize(100);
  item.SetCompressedSize(100 + kSvZipAesOverhead);

  for (bool central : {false, true}) {
    TMemoryStream s;
    if (central) {
      item.WriteCentralHeader(s);
    } else {
      item.WriteLocalHeader(s);
    }
    s.SetPosition(0);
    std::unique_ptr<TSvZipFileHeader> header;
    if (central) {
      auto h = std::make_unique<TSvZipDirectoryFileHeader>();
      h->LoadFromStream(s);
      EXPECT_EQ(h->FVersionMadeBy & 0xFF, kVersionWinZipAes);
      header = std::move(h);
    } else {
      auto h = std::make_unique<TSvZipLocalFileHeader>();
      h->LoadFromStream(s);
      header = std::move(h);
    }
    SCOPED_TRACE(central ? "central header" : "local header");
    EXPECT_EQ(header->FCompressionMethod, kMethodWinZipAes);
    EXPECT_EQ(header->FVersionNeededToExtract, kVersionWinZipAes);
    EXPECT_EQ(header->FGeneralPurposeBitFlag & kFlagEncrypted, kFlagEncrypted);
    EXPECT_EQ(header->FCRC32, 0u);
    TSvZipAesField read;
    ASSERT_TRUE(ReadWinZipAesField(header->FExtraField, read));
    EXPECT_EQ(read.Method, kMethodDeflated);
    EXPECT_EQ(read.Version, kWinZipAesVersionAe2);
  }

  // An entry of another method is no AES entry, whatever its extra field holds.
  TSvZipItem other;
  other.SetCompressionMethod(kMethodDeflated);
  PutWinZipAesField(other.ExtraField(), kMethodStored);
  EXPECT_FALSE(other.WinZipAes(aes));
  EXPECT_EQ(other.DataCompressionMethod(), kMethodDeflated);
}
