// Decrypting in independent runs: the keys the encrypting stream notes at its checkpoints are
// the keys of one pass at those bytes, and runs decrypted together, from their own keys, give
// exactly what one pass over each stream gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ZipTestSupport.h"
#include "platform/Crc32.h"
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

// Decrypts one run a byte at a time with the cipher's plain formulas, and moves its keys on.
void DecodeByteWise(TSvZipCipherKeys& keys, uint8_t* data, size_t count) {
  uint32_t& k0 = keys.Key[0];
  uint32_t& k1 = keys.Key[1];
  uint32_t& k2 = keys.Key[2];
  for (size_t i = 0; i < count; ++i) {
    const uint32_t t = (k2 & 0xFFFF) | 2;
    const uint8_t plain = data[i] ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    data[i] = plain;
    k0 = Crc32Step(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813 + 1;
    k2 = Crc32Step(k2, static_cast<uint8_t>(k1 >> 24));
  }
}

std::vector<size_t> PseudoRandomLengths(size_t count, size_t limit, uint32_t seed) {
  std::vector<size_t> lengths;
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245 + 12345;
    lengths.push_back((seed >> 8) % (limit + 1));
  }
  return lengths;
}

template <typename T>
std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Batches of runs of many shapes, laid back to back in one buffer as the archive check lays
// them (so a lane that wrote past its run's end would spoil the next run), each from its own
// keys, decrypted by both paths and held against the byte-by-byte formulas: every byte, and the
// keys after each run's last byte.
TEST(ZipCipherRuns, BothPathsGiveWhatTheFormulasGiveForEveryShapeOfBatch) {
  std::vector<size_t> aroundTile;  // every length up to a few tiles
  for (size_t n = 0; n <= 70; ++n) aroundTile.push_back(n);
  const struct {
    const char* Name;
    std::vector<size_t> Lengths;
  } cases[] = {
      {"empty batch", {}},
      {"only empty runs", std::vector<size_t>(40, 0)},
      {"one run alone", {100000}},
      {"a few runs, each too few to be worth SIMD lanes", {5000, 17, 40000, 3000, 9000}},
      {"lengths around the tile of 16 bytes", aroundTile},
      {"lengths around the most tiles done at once",
       Joined(std::vector<size_t>(40, 1024), {1023, 1025, 1039, 1040, 1041, 2047, 2048, 2049})},
      {"exactly one group of 32 lanes", std::vector<size_t>(32, 4096)},
      {"one more than a group, then back to one group",
       Joined(std::vector<size_t>(33, 3000), {20000})},
      {"more runs than all lanes, equal lengths", std::vector<size_t>(150, 2048)},
      {"many runs of mixed lengths, some empty or short", PseudoRandomLengths(300, 6000, 7)},
      {"empty runs between long ones",
       {0, 9000, 0, 0, 9000, 0, 8000, 0, 7000, 0, 6000, 0, 5000, 0, 4000, 0, 3000, 0}},
      // Lanes refill in the order of the runs: a long run at the front stays in its lane while
      // the short ones after it come and go; at the end it is the last one left.
      {"one long run first, many short ones after",
       Joined({300000}, PseudoRandomLengths(200, 700, 3))},
      {"many short runs first, long ones last",
       Joined(PseudoRandomLengths(100, 300, 5), std::vector<size_t>(10, 50000))},
      {"checkpoint-sized pieces", std::vector<size_t>(20, kSvZipCipherCheckpointBytes)},
  };
  const struct {
    const char* Name;
    void (*Decode)(TSvZipDecodeRun*, size_t);
  } paths[] = {{"DecodeRuns", DecodeRuns}, {"DecodeRunsPortable", DecodeRunsPortable}};

  constexpr size_t kGuard = 64;  // bytes before and after the runs, which must stay as they are
  for (const auto& c : cases) {
    size_t total = 0;
    for (size_t n : c.Lengths) total += n;
    const std::vector<uint8_t> cipher = RandomBytes(total + 2 * kGuard, 11);
    std::vector<TSvZipCipherKeys> starts;
    for (size_t i = 0; i < c.Lengths.size(); ++i) {
      const std::vector<uint8_t> k = RandomBytes(12, static_cast<uint32_t>(1000 + i));
      TSvZipCipherKeys keys;
      std::memcpy(keys.Key, k.data(), sizeof keys.Key);
      starts.push_back(keys);
    }
    // The expected bytes and end keys.
    std::vector<uint8_t> expected = cipher;
    std::vector<TSvZipCipherKeys> expectedKeys = starts;
    for (size_t i = 0, at = kGuard; i < c.Lengths.size(); at += c.Lengths[i++])
      DecodeByteWise(expectedKeys[i], expected.data() + at, c.Lengths[i]);

    for (const auto& path : paths) {
      SCOPED_TRACE(std::string(c.Name) + ", " + path.Name);
      std::vector<uint8_t> buffer = cipher;
      std::vector<TSvZipDecodeRun> runs;
      for (size_t i = 0, at = kGuard; i < c.Lengths.size(); at += c.Lengths[i++])
        runs.push_back({starts[i], buffer.data() + at, c.Lengths[i]});
      path.Decode(runs.data(), runs.size());
      EXPECT_TRUE(buffer == expected) << "the decrypted bytes differ";
      for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].Keys, expectedKeys[i])
            << "keys after run " << i << " of " << c.Lengths[i] << " bytes";
        EXPECT_EQ(runs[i].Count, c.Lengths[i]) << "run " << i;
      }
    }
  }
}

}  // namespace
