// Decrypting in independent runs: the keys the encrypting stream notes at its checkpoints are
// the keys of one pass at those bytes, and runs decrypted together, from their own keys, give
// exactly what one pass over each stream gives.
#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "zip/SvDfCryS.h"

using namespace zip_test;

namespace {

TSvRandomSource FixedRandom(uint8_t start) {
  return [start](void* buffer, size_t count) mutable {
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) p[i] = start++;
  };
}

// One encrypted stream: its header and data, and the keys after every byte of the data that
// ends a checkpoint's span, counted by encrypting one byte at a time.
struct TEncrypted {
  TSvZipEncryptHeader Header;
  std::vector<uint8_t> Cipher;
  std::vector<TSvZipCipherKeys> KeysAtCheckpoints;
};

TEncrypted EncryptByteWise(const std::vector<uint8_t>& plain, const std::string& password,
                           uint8_t seed) {
  TEncrypted s;
  TSvZipEncryptEngine engine(FixedRandom(seed));
  engine.CreateHeader(s.Header, password, 0x12345678);
  for (size_t i = 0; i < plain.size(); ++i) {
    s.Cipher.push_back(engine.Encode(plain[i]));
    if ((i + 1) % kSvZipCipherCheckpointBytes == 0) s.KeysAtCheckpoints.push_back(engine.Keys());
  }
  return s;
}

TEST(ZipCipherRuns, EncryptingStreamNotesTheKeysOfOnePassAtEveryCheckpoint) {
  constexpr size_t kSpan = kSvZipCipherCheckpointBytes;
  for (const size_t length : {size_t{0}, kSpan - 1, kSpan, 3 * kSpan + 123}) {
    const std::vector<uint8_t> plain = RandomBytes(length, 5);
    const TEncrypted expected = EncryptByteWise(plain, "pw", 9);
    TMemoryStream out;
    TSvDfEncryptStream stream(&out, 0x12345678, "pw", FixedRandom(9));
    // Writes of irregular sizes, across checkpoints and ending on them.
    size_t done = 0;
    for (size_t step = 1; done < plain.size(); step = step * 7 % 70001 + 1) {
      const size_t n = std::min(step, plain.size() - done);
      stream.WriteBuffer(plain.data() + done, static_cast<int64_t>(n));
      done += n;
    }
    EXPECT_EQ(stream.TakeCheckpoints(), expected.KeysAtCheckpoints) << length;
    EXPECT_TRUE(stream.TakeCheckpoints().empty()) << "handed over once";
    const std::vector<uint8_t> written = BytesOf(out);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 12, written.end()), expected.Cipher);
  }
}

TEST(ZipCipherRuns, RunsDecryptedTogetherGiveWhatOnePassGives) {
  // Streams of many lengths, each cut at its checkpoints, every run from its own keys; lengths
  // differ so that lanes run out at different bytes and take the next run.
  const std::vector<size_t> lengths = {0, 1, 5, 4096, 65536, 65537, 100000, 3, 300000, 17};
  struct TCase {
    std::vector<uint8_t> Plain;
    TEncrypted Encrypted;
    TSvZipCipherKeys Start;  // after the header
  };
  std::vector<TCase> cases;
  for (size_t i = 0; i < lengths.size(); ++i) {
    TCase c;
    c.Plain = i % 2 ? TextBytes(lengths[i], static_cast<uint32_t>(i))
                    : RandomBytes(lengths[i], static_cast<uint32_t>(i));
    c.Encrypted = EncryptByteWise(c.Plain, "secret", static_cast<uint8_t>(i));
    TSvZipDecryptEngine start;
    uint8_t header[12];
    std::copy(c.Encrypted.Header.begin(), c.Encrypted.Header.end(), header);
    ASSERT_TRUE(start.Start(header, "secret", 0x12));
    c.Start = start.Keys();
    cases.push_back(std::move(c));
  }
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<TSvZipDecodeRun> runs;
  std::vector<TSvZipCipherKeys> ends;  // the keys each run must end with
  buffers.reserve(64);
  for (TCase& c : cases) {
    const std::vector<uint8_t>& data = c.Encrypted.Cipher;
    size_t at = 0;
    while (at < data.size() || (data.empty() && at == 0)) {
      const size_t span = at / kSvZipCipherCheckpointBytes;
      size_t end = std::min(data.size(), (span + 1) * kSvZipCipherCheckpointBytes);
      buffers.emplace_back(data.begin() + at, data.begin() + end);
      const TSvZipCipherKeys keys = span == 0 ? c.Start : c.Encrypted.KeysAtCheckpoints[span - 1];
      runs.push_back({keys, buffers.back().data(), buffers.back().size()});
      ends.push_back(end % kSvZipCipherCheckpointBytes == 0 && end > 0
                         ? c.Encrypted.KeysAtCheckpoints[end / kSvZipCipherCheckpointBytes - 1]
                         : TSvZipCipherKeys{});
      if (data.empty()) break;
      at = end;
    }
  }
  DecodeRuns(runs.data(), runs.size());

  size_t r = 0;
  for (TCase& c : cases) {
    std::vector<uint8_t> joined;
    TSvZipCipherKeys last = c.Start;
    const size_t count = c.Plain.empty() ? 1
                                         : (c.Plain.size() + kSvZipCipherCheckpointBytes - 1) /
                                               kSvZipCipherCheckpointBytes;
    for (size_t k = 0; k < count; ++k, ++r) {
      joined.insert(joined.end(), buffers[r].begin(), buffers[r].end());
      if (ends[r] != TSvZipCipherKeys{}) {
        EXPECT_EQ(runs[r].Keys, ends[r]) << c.Plain.size();
      }
      last = runs[r].Keys;
    }
    EXPECT_EQ(joined, c.Plain) << c.Plain.size();
    // One pass with the decryption engine ends with the same keys.
    TSvZipDecryptEngine serial;
    uint8_t header[12];
    std::copy(c.Encrypted.Header.begin(), c.Encrypted.Header.end(), header);
    ASSERT_TRUE(serial.Start(header, "secret", 0x12));
    std::vector<uint8_t> once = c.Encrypted.Cipher;
    serial.DecodeBuffer(once.data(), once.size());
    EXPECT_EQ(once, c.Plain);
    EXPECT_EQ(serial.Keys(), last) << c.Plain.size();
  }
}

}  // namespace
