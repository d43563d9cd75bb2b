// The traditional cipher: independent readers (Python's zipfile, Info-ZIP unzip) decrypt a
// minimal archive assembled from our records; header randomness, buffer handling and errors.
#include "zip/SvDfCryS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "ZipTestSupport.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipTyp.h"

using namespace zip_test;

namespace {

// Packed as 15 << 11 | 18 << 5 | 11, with seconds in units of two. The high byte, 0x7A, also
// serves as the password check byte of the encryption header.
constexpr uint16_t kTime = 0x7A4B;  // 15:18:22
constexpr uint16_t kDate = 0x5A21;  // 2025-01-01

// Counts up from `start`: a reproducible stand-in for the secure source.
TSvRandomSource FixedRandom(uint8_t start) {
  // The counter lives in the lambda, so later calls on the same object carry on where the last one
  // stopped, wrapping from 255 to 0. Engines that must agree each need their own FixedRandom with
  // the same start.
  return [start](void* buffer, size_t count) mutable {
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) p[i] = start++;
  };
}

// Returns the 12-byte encryption header followed by the ciphertext, so the result is 12 bytes
// longer than `plain`; empty input gives the header alone. Without `random` the stream uses its
// own source and two calls differ.
std::vector<uint8_t> Encrypted(const std::vector<uint8_t>& plain, const std::string& password,
                               TSvRandomSource random = {}) {
  TMemoryStream out;
  {
    // The time goes in the upper half, 0x7A4B0000, so that its top byte is the check byte 0x7A.
    // The inner scope ends the stream before its output is read.
    TSvDfEncryptStream enc(&out, uint32_t{kTime} << 16, password, std::move(random));
    if (!plain.empty()) enc.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
  }
  return BytesOf(out);
}

// One stored, encrypted entry with a data descriptor, as the system writes it.
std::vector<uint8_t> MinimalArchive(const std::string& name, const std::vector<uint8_t>& plain,
                                    const std::string& password) {
  const std::vector<uint8_t> data = Encrypted(plain, password);
  TMemoryStream zip;
  TSvZipLocalFileHeader local;
  local.FVersionNeededToExtract = kVersionDefault;
  // With the descriptor flag set, readers compare the check byte with the high byte of the
  // modification time instead of that of the CRC. This is why Encrypted is given kTime; without
  // the flag the right password would be refused.
  local.FGeneralPurposeBitFlag = kFlagEncrypted | kFlagDataDescriptor;
  local.FCompressionMethod = kMethodStored;
  local.FLastModFileTime = kTime;
  local.FLastModFileDate = kDate;
  // The CRC covers the plain data, so a reader can verify it only after decrypting.
  local.FCRC32 = Crc32Of(plain.data(), plain.size());
  // The compressed size includes the encryption header: 20000 stored bytes give 20012 here.
  local.FCompressedSize = static_cast<uint32_t>(data.size());
  local.FUncompressedSize = static_cast<uint32_t>(plain.size());
  local.FFileName = name;
  local.SaveToStream(zip);
  zip.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  TSvZipDataDescriptor descriptor;
  descriptor.FCRC32 = local.FCRC32;
  descriptor.FCompressedSize = local.FCompressedSize;
  descriptor.FUncompressedSize = local.FUncompressedSize;
  descriptor.SaveToStream(zip);

  TSvZipDirectoryFileFooter footer;
  // Taken after the descriptor and before the central header, because the directory starts exactly
  // here. The size below is the distance written since then, so the order of these steps matters.
  footer.FDirectoryOffset = zip.Position();
  TSvZipDirectoryFileHeader central;
  // The central header repeats the flags, time, CRC and sizes of the local one. Readers work from
  // the directory, so a difference would make them refuse the entry or check it against the wrong
  // values.
  central.FVersionMadeBy = kVersionDefault;
  central.FVersionNeededToExtract = local.FVersionNeededToExtract;
  central.FGeneralPurposeBitFlag = local.FGeneralPurposeBitFlag;
  central.FCompressionMethod = local.FCompressionMethod;
  central.FLastModFileTime = kTime;
  central.FLastModFileDate = kDate;
  central.FCRC32 = local.FCRC32;
  central.FCompressedSize = local.FCompressedSize;
  central.FUncompressedSize = local.FUncompressedSize;
  central.FFileName = name;
  central.FExternalFileAttributes = 0x20;
  central.SaveToStream(zip);
  footer.FDirectorySize = zip.Position() - footer.FDirectoryOffset;
  footer.FEntriesOnDisk = footer.FTotalEntries = 1;
  footer.SaveToStream(zip, -1);
  return BytesOf(zip);
}

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  // Unsigned, so that bytes from 0x80 up do not become negative indexes: 0xE4 gives "e4". In hex,
  // a password with 8-bit characters passes through the shell and Python's argument decoding
  // unchanged.
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// A sink that accepts at most `limit` bytes per write and can fail after some writes.
class TStingySink : public TMemoryStream {
 public:
  // A negative `failAfter` means no failure. Otherwise that many calls succeed and later ones
  // return 0: with 1, the first call works and the second fails. Calls are counted, not bytes, so
  // a small limit uses them up sooner.
  explicit TStingySink(int64_t limit, int failAfter = -1) : FLimit(limit), FFailAfter(failAfter) {}
  int64_t Write(const void* buffer, int64_t count) override {
    if (FFailAfter >= 0 && FWrites++ >= FFailAfter) return 0;
    return TMemoryStream::Write(buffer, std::min(count, FLimit));
  }

 private:
  int64_t FLimit;
  int FFailAfter;
  int FWrites = 0;
};

}  // namespace

TEST(ZipCipher, PythonZipfileDecryptsOurArchive) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
  TempDir dir;
  struct Case {
    const char* label;
    std::string password;
    std::vector<uint8_t> plain;
  };
  // The 8-bit password is given with its length, 7 bytes, and is not valid UTF-8, so it must be
  // used as raw bytes. The last case has no data, leaving only the 12-byte header to decrypt.
  const Case cases[] = {
      {"ascii password, text", "secret99", TextBytes(20000)},
      {"8-bit password, random data", std::string("p\xE4ss\xF6rd", 7), RandomBytes(5000, 9)},
      {"one-byte password, empty data", "x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = dir.Path() / "a.zip";
    WriteFile(zip, MinimalArchive("doc/a.txt", c.plain, c.password));
    const fs::path out = dir.Path() / "out.bin";
    const std::string cmd =
        "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
        "open(sys.argv[3],'wb').write(z.read('doc/a.txt', pwd=bytes.fromhex(sys.argv[2])))\" '" +
        zip.string() + "' " + Hex(c.password) + " '" + out.string() + "'";
    // Must succeed before the output is read; out.bin is reused by each case, so a failed run
    // could otherwise leave the previous case's data to compare.
    ASSERT_EQ(RunCommand(cmd + " 2>&1"), 0);
    EXPECT_EQ(ReadFile(out), c.plain);
    // The wrong password fails the check byte or the CRC.
    const std::string wrong =
        "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
        "z.read('doc/a.txt', pwd=b'wrong')\" '" +
        zip.string() + "' >/dev/null 2>&1";
    EXPECT_NE(RunCommand(wrong), 0);
  }
}

TEST(ZipCipher, InfoZipUnzipDecryptsOurArchive) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip not available";
  TempDir dir;
  const std::vector<uint8_t> plain = TextBytes(100000, 3);
  const fs::path zip = dir.Path() / "b.zip";
  WriteFile(zip, MinimalArchive("b.txt", plain, "Tr0ub4dor"));
  std::string out;
  // -p sends only the file's bytes to standard output, where they are captured for comparison. The
  // later -t run lets unzip check the CRC itself.
  ASSERT_EQ(RunCommand("unzip -p -P Tr0ub4dor '" + zip.string() + "' b.txt", &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), plain);
  EXPECT_EQ(RunCommand("unzip -tq -P Tr0ub4dor '" + zip.string() + "' >/dev/null 2>&1"), 0);
}

TEST(ZipCipher, HeaderIsTwelveBytesAndRandomPerItem) {
  // With no data the result is the header alone. Both calls use the default random source, so the
  // first ten bytes should differ; the end of the header is left out because it holds the check
  // value.
  const std::vector<uint8_t> a = Encrypted({}, "pw");
  const std::vector<uint8_t> b = Encrypted({}, "pw");
  ASSERT_EQ(a.size(), 12u);
  ASSERT_EQ(b.size(), 12u);
  EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + 10),
            std::vector<uint8_t>(b.begin(), b.begin() + 10));
  // The same random bytes give the same header and the same ciphertext.
  const std::vector<uint8_t> plain = TextBytes(777);
  // The header bytes also advance the keys, so a different random start changes the data's
  // ciphertext as well as the header.
  EXPECT_EQ(Encrypted(plain, "pw", FixedRandom(40)), Encrypted(plain, "pw", FixedRandom(40)));
  EXPECT_NE(Encrypted(plain, "pw", FixedRandom(40)), Encrypted(plain, "pw", FixedRandom(41)));
}

TEST(ZipCipher, WritesOfAnySplitGiveTheSameCiphertext) {
  const std::vector<uint8_t> plain = RandomBytes(70000, 11);
  const std::vector<uint8_t> whole = Encrypted(plain, "pw", FixedRandom(1));
  // Byte-wise Encode after the header equals EncodeBuffer over the whole data.
  TSvZipEncryptEngine engine(FixedRandom(1));
  TSvZipEncryptHeader header;
  engine.CreateHeader(header, "pw", uint32_t{kTime} << 16);
  // The stream puts the header in front of the data, so the byte-wise result has to start with it
  // too. Encode carries on from the keys CreateHeader left.
  std::vector<uint8_t> bytewise(header.begin(), header.end());
  for (uint8_t p : plain) bytewise.push_back(engine.Encode(p));
  EXPECT_EQ(bytewise, whole);

  // Irregular write sizes, and a sink that takes only 7 bytes per write.
  TStingySink sink(7);
  {
    TSvDfEncryptStream enc(&sink, uint32_t{kTime} << 16, "pw", FixedRandom(1));
    size_t done = 0;
    // The steps run 1, 4, 13, 40, 121 and so on and stay between 1 and 9001. The added 1 keeps a
    // step from being zero, which would stall the loop.
    for (size_t step = 1; done < plain.size(); step = step * 3 % 9001 + 1) {
      const size_t n = std::min(step, plain.size() - done);
      ASSERT_EQ(enc.Write(plain.data() + done, static_cast<int64_t>(n)), static_cast<int64_t>(n));
      done += n;
    }
    // Size and position count the header as well: 70012 for 70000 bytes of data.
    EXPECT_EQ(enc.Size(), static_cast<int64_t>(whole.size()));
    EXPECT_EQ(enc.Position(), static_cast<int64_t>(whole.size()));
  }
  EXPECT_EQ(BytesOf(sink), whole);
}

// The bulk loop reads one byte ahead and finishes the last byte apart: every short length, in
// place and into another buffer, continues the key state exactly as byte-wise encoding does.
TEST(ZipCipher, BulkEncodingMatchesByteWiseEncodingAtEveryLength) {
  const std::vector<uint8_t> plain = RandomBytes(64, 12);
  // At 0 the in-place call gets an empty buffer and must leave the keys alone. At 40 the second
  // call still has 24 bytes to encode.
  for (size_t first = 0; first <= 40; ++first) {
    TSvZipEncryptEngine bulk(FixedRandom(3));
    TSvZipEncryptEngine bytewise(FixedRandom(3));
    TSvZipEncryptHeader header;
    bulk.CreateHeader(header, "pw", 0);
    bytewise.CreateHeader(header, "pw", 0);
    std::vector<uint8_t> expected;
    for (uint8_t p : plain) expected.push_back(bytewise.Encode(p));
    std::vector<uint8_t> inPlace(plain.begin(), plain.begin() + first);
    // The two-argument form overwrites its input; the three-argument form below reads one buffer
    // and fills another. Both must advance the same key state, or the second part would differ
    // from `expected`.
    bulk.EncodeBuffer(inPlace.data(), inPlace.size());
    std::vector<uint8_t> rest(plain.size() - first);
    bulk.EncodeBuffer(plain.data() + first, rest.data(), rest.size());
    inPlace.insert(inPlace.end(), rest.begin(), rest.end());
    EXPECT_EQ(inPlace, expected) << "split after " << first << " bytes";
  }
}

// Long runs are encrypted in blocks of 32 lanes of 16 to 128 bytes (512 to 4096 bytes), the
// rest byte by byte. Every length around those edges, at odd offsets, in place and into another
// buffer, must give the bytes of one-at-a-time encoding and leave the keys where it leaves them.
TEST(ZipCipher, BlockEncodingMatchesByteWiseEncodingAroundBlockEdges) {
  constexpr size_t kSmallestBlock = 512, kLargestBlock = 4096;
  const size_t lengths[] = {0,
                            1,
                            kSmallestBlock - 1,
                            kSmallestBlock,
                            kSmallestBlock + 1,
                            kSmallestBlock + 16 * 32 - 1,
                            kLargestBlock - 1,
                            kLargestBlock,
                            kLargestBlock + 1,
                            kLargestBlock + kSmallestBlock,
                            3 * kLargestBlock + 2 * kSmallestBlock + 173,
                            17 * kLargestBlock + 4011};
  struct Data {
    const char* label;
    std::vector<uint8_t> bytes;
  };
  // Eight bytes more than the longest run, so that a run starting at offset 7 still ends inside
  // the data.
  const size_t longest = 17 * kLargestBlock + 4011 + 8;
  const Data data[] = {{"random", RandomBytes(longest, 21)},
                       {"zeros", std::vector<uint8_t>(longest, 0)},
                       {"text", TextBytes(longest, 5)}};
  const std::vector<uint8_t> tail = RandomBytes(300, 22);
  for (const Data& d : data)
    for (size_t length : lengths)
      for (size_t offset : {size_t{0}, size_t{1}, size_t{7}})
        for (bool inPlace : {true, false}) {
          SCOPED_TRACE(testing::Message() << d.label << ", " << length << " bytes at offset "
                                          << offset << (inPlace ? ", in place" : ", copied"));
          // Both engines get the same seed and so the same header and keys. The seed varies with
          // the length, reduced to a byte: 512 gives 0 and 513 gives 1.
          TSvZipEncryptEngine bulk(FixedRandom(static_cast<uint8_t>(length)));
          TSvZipEncryptEngine bytewise(FixedRandom(static_cast<uint8_t>(length)));
          TSvZipEncryptHeader header;
          bulk.CreateHeader(header, "lanes", 0x12345678);
          bytewise.CreateHeader(header, "lanes", 0x12345678);
          const uint8_t* plain = d.bytes.data() + offset;
          // Computed before the bulk call and from the untouched source, so the in-place variant
          // cannot affect it.
          std::vector<uint8_t> expected(length);
          for (size_t i = 0; i < length; ++i) expected[i] = bytewise.Encode(plain[i]);

          // The run sits at `offset` between 0xEE guard bytes: `offset` of them before it and 8 -
          // offset after it. At offset 7 that is seven before and one after.
          std::vector<uint8_t> buffer(length + 8, 0xEE);
          if (inPlace) {
            std::copy(plain, plain + length, buffer.begin() + offset);
            bulk.EncodeBuffer(buffer.data() + offset, length);
          } else {
            bulk.EncodeBuffer(plain, buffer.data() + offset, length);
          }
          ASSERT_EQ(std::vector<uint8_t>(buffer.begin() + offset, buffer.begin() + offset + length),
                    expected);
          // Nothing around the run is touched.
          EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + offset, 0xEE),
                    static_cast<std::ptrdiff_t>(offset));
          EXPECT_EQ(std::count(buffer.begin() + offset + length, buffer.end(), 0xEE),
                    static_cast<std::ptrdiff_t>(8 - offset));
          // The keys continue as byte-wise encoding leaves them.
          std::vector<uint8_t> next = tail;
          // 300 bytes is below the smallest block of 512, so this run is encoded byte by byte.
          // Keys left wrong by the preceding blocks would show up here even if the blocks' own
          // output was right.
          bulk.EncodeBuffer(next.data(), next.size());
          for (size_t i = 0; i < tail.size(); ++i) ASSERT_EQ(next[i], bytewise.Encode(tail[i]));
        }
}

// The same data in one call and in many calls of odd sizes (short ones, ones around the block
// sizes, long ones) gives the same bytes, and the decrypting engine gets the data back.
TEST(ZipCipher, AnySplitIntoCallsGivesTheSameCiphertextAndDecrypts) {
  const std::vector<uint8_t> plain = RandomBytes(300000, 23);
  TSvZipEncryptEngine whole(FixedRandom(9));
  TSvZipEncryptHeader header;
  whole.CreateHeader(header, "split", uint32_t{kTime} << 16);
  std::vector<uint8_t> once = plain;
  whole.EncodeBuffer(once.data(), once.size());

  // One round adds up to 185395 bytes, so 300000 bytes take 23 calls, the last cut to 35210. Short
  // and long calls alternate, so block encoding often has to start from keys that a short call
  // left.
  const size_t sizes[] = {1, 4097, 3, 511, 512, 513, 65536, 4095, 4096, 31, 100000, 6000};
  TSvZipEncryptEngine pieces(FixedRandom(9));
  TSvZipEncryptHeader header2;
  pieces.CreateHeader(header2, "split", uint32_t{kTime} << 16);
  // Checked first, because different headers mean different keys, and every later comparison would
  // fail for that reason alone.
  ASSERT_EQ(header2, header);
  std::vector<uint8_t> split(plain.size());
  size_t done = 0;
  for (size_t call = 0; done < plain.size(); ++call) {
    const size_t n = std::min(sizes[call % std::size(sizes)], plain.size() - done);
    pieces.EncodeBuffer(plain.data() + done, split.data() + done, n);
    done += n;
  }
  // This comparison has to come before decryption, which overwrites `once` in place.
  EXPECT_EQ(split, once);

  TSvZipDecryptEngine decrypt;
  uint8_t head[12];
  std::copy(header.begin(), header.end(), head);
  // The expected check byte is the top byte of the value given to CreateHeader: 0x7A4B0000 gives
  // 0x7A. Start also runs the header through the keys, so DecodeBuffer can begin directly with the
  // data.
  ASSERT_TRUE(decrypt.Start(head, "split", static_cast<uint8_t>(kTime >> 8)));
  decrypt.DecodeBuffer(once.data(), once.size());
  EXPECT_EQ(once, plain);
}

TEST(ZipCipher, ScratchBufferGrowsToTheLargestWrite) {
  TMemoryStream out;
  TSvDfEncryptStream enc(&out, 0, "pw");
  const std::vector<uint8_t> big(100000, 1);
  enc.WriteBuffer(big.data(), 10);
  EXPECT_EQ(enc.BufferSize(), 10u);
  enc.WriteBuffer(big.data(), 100000);
  EXPECT_EQ(enc.BufferSize(), 100000u);
  enc.WriteBuffer(big.data(), 10);
  // A smaller write keeps the larger buffer, so alternating sizes do not reallocate each time.
  EXPECT_EQ(enc.BufferSize(), 100000u);
  // The 12-byte header plus writes of 10, 100000 and 10 bytes.
  EXPECT_EQ(out.Size(), 12 + 100020);
}

TEST(ZipCipher, ProgrammingErrorsAndSinkFailures) {
  TSvZipEncryptEngine engine;
  uint8_t b = 0;
  try {
    engine.Encode(1);
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // sees only the engine's own assertion.
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "TSvZipEncryptEngine.Encode: must call CreateHeader first");
  }
  try {
    engine.EncodeBuffer(&b, 1);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "TSvZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
  }
  TSvZipEncryptHeader header;
  try {
    engine.CreateHeader(header, "", 0);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "TSvZipEncryptEngine.CreateHeader: need a passphrase");
  }
  // The refused empty password must not leave the engine half prepared, or Encode would then
  // accept data without a valid header.
  EXPECT_FALSE(engine.Ready());

  TMemoryStream out;
  TSvDfEncryptStream enc(&out, 0, "pw");
  try {
    enc.Read(&b, 1);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "TSvDfEncryptStream.Read: the stream is write-only");
  }

  // The sink fails on its second write: the header went through, the data write raises.
  TStingySink failing(1 << 20, 1);
  TSvDfEncryptStream enc2(&failing, 0, "pw");
  EXPECT_THROW(enc2.WriteBuffer("abc", 3), EWriteError);
  TStingySink dead(1 << 20, 0);
  // The header is written during construction, so a sink that takes nothing makes the constructor
  // itself raise.
  EXPECT_THROW(TSvDfEncryptStream(&dead, 0, "pw"), EWriteError);
}
