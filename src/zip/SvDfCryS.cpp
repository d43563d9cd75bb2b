// The traditional ZIP cipher and the encrypting stream.
//
// Each byte runs through three keys: key 0 is a CRC-32 register fed with the plaintext, key 1
// a linear congruential step over key 0's low byte, key 2 a CRC-32 register fed with key 1's
// high byte; the keystream byte comes from key 2. The chain is serial by nature, so the bulk
// loop keeps the keys in registers and shortens the two CRC chains, which bound its speed:
// instead of taking the next table index from the new register (load, xor, then extract the
// low byte), it takes it from a table of the entries' low bytes, xor-ed with bits the previous
// step already knows, so each step waits for one byte load and one xor only. The keystream
// byte depends on bits 2..15 of key 2 alone (bits 0 and 1 cancel in t * (t ^ 1)), so it comes
// from a 16 KiB table. Results are byte for byte those of the plain formulas.
#include "zip/SvDfCryS.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "zip/SvZipFmt.h"

namespace {

constexpr uint32_t kKey0 = 0x12345678;
constexpr uint32_t kKey1 = 0x23456789;
constexpr uint32_t kKey2 = 0x34567890;
constexpr uint32_t kKey1Multiplier = 134775813;  // 0x08088405
constexpr int kRandomHeaderBytes = 10;

inline void UpdateKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2, const uint32_t* table,
                       uint8_t plain) {
  k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
  k1 = (k1 + (k0 & 0xFF)) * kKey1Multiplier + 1;
  k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
}

constexpr uint8_t KeystreamByte(uint32_t k2) {
  const uint32_t t = (k2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

// The keystream byte for every value of bits 2..15 of key 2.
constexpr int kKeystreamShift = 2;
constexpr uint32_t kKeystreamMask = 0x3FFF;
struct TKeystreamTable {
  uint8_t bytes[kKeystreamMask + 1];
  constexpr TKeystreamTable() : bytes() {
    for (uint32_t x = 0; x <= kKeystreamMask; ++x) bytes[x] = KeystreamByte(x << kKeystreamShift);
  }
};
constexpr TKeystreamTable kKeystream;

// The low bytes of the CRC-32 table entries, as a table of their own so that a step can load
// one without waiting for the whole entry (and so the compiler keeps the two apart).
const uint8_t* CrcLowBytes() {
  static const auto table = [] {
    std::array<uint8_t, 256> low{};
    const uint32_t* crc = Crc32Table();
    for (int i = 0; i < 256; ++i) low[i] = static_cast<uint8_t>(crc[i]);
    return low;
  }();
  return table.data();
}

// Encrypts `count` bytes from `in` to `out` (the same buffer or disjoint ones) and moves the
// keys on. The next plaintext byte is read before the current ciphertext byte is written.
void EncodeRun(uint32_t (&keys)[3], const uint8_t* in, uint8_t* out, size_t count) {
  if (count == 0) return;
  const uint32_t* table = Crc32Table();
  const uint8_t* low = CrcLowBytes();
  const uint8_t* keystream = kKeystream.bytes;
  uint32_t k0 = keys[0], k1 = keys[1], k2 = keys[2];
  uint32_t plain = in[0];
  uint32_t index0 = (k0 ^ plain) & 0xFF;  // key 0's next table index
  uint32_t low2 = k2 & 0xFF;              // key 2's low byte
  for (size_t i = 0; i + 1 < count; ++i) {
    const uint32_t next = in[i + 1];
    out[i] = static_cast<uint8_t>(plain ^ keystream[(k2 >> kKeystreamShift) & kKeystreamMask]);
    const uint32_t shifted0 = k0 >> 8;
    const uint32_t entryLow0 = low[index0];
    k0 = table[index0] ^ shifted0;
    index0 = entryLow0 ^ ((shifted0 ^ next) & 0xFF);
    k1 = (k1 + (entryLow0 ^ (shifted0 & 0xFF))) * kKey1Multiplier + 1;
    const uint32_t index2 = low2 ^ (k1 >> 24);
    const uint32_t shifted2 = k2 >> 8;
    k2 = table[index2] ^ shifted2;
    low2 = low[index2] ^ (shifted2 & 0xFF);
    plain = next;
  }
  out[count - 1] =
      static_cast<uint8_t>(plain ^ keystream[(k2 >> kKeystreamShift) & kKeystreamMask]);
  UpdateKeys(k0, k1, k2, table, static_cast<uint8_t>(plain));
  keys[0] = k0;
  keys[1] = k1;
  keys[2] = k2;
}

}  // namespace

// ---- TSvZipEncryptEngine ----------------------------------------------------------------------

TSvZipEncryptEngine::TSvZipEncryptEngine(TSvRandomSource random) : FRandom(std::move(random)) {
  if (!FRandom) FRandom = SecureRandomBytes;
}

void TSvZipEncryptEngine::InitializeKeys(const std::string& aPassphrase) {
  FState[0] = kKey0;
  FState[1] = kKey1;
  FState[2] = kKey2;
  const uint32_t* table = Crc32Table();
  for (char c : aPassphrase)
    UpdateKeys(FState[0], FState[1], FState[2], table, static_cast<uint8_t>(c));
}

uint8_t TSvZipEncryptEngine::EncodeByte(uint8_t plain) {
  const uint8_t cipher = plain ^ KeystreamByte(FState[2]);
  UpdateKeys(FState[0], FState[1], FState[2], Crc32Table(), plain);
  return cipher;
}

void TSvZipEncryptEngine::CreateHeader(TSvZipEncryptHeader& aHeader, const std::string& aPassphrase,
                                       uint32_t aCheckValue) {
  SvAssert(!aPassphrase.empty(), "TSvZipEncryptEngine.CreateHeader: need a passphrase");
  uint8_t random[kRandomHeaderBytes];
  FRandom(random, sizeof random);
  TSvZipEncryptHeader header{};
  InitializeKeys(aPassphrase);
  for (int i = 0; i < kRandomHeaderBytes; ++i) header[i] = EncodeByte(random[i]);
  // The random bytes are encrypted a second time with fresh keys; the data continues from
  // the state this leaves.
  InitializeKeys(aPassphrase);
  for (int i = 0; i < kRandomHeaderBytes; ++i) header[i] = EncodeByte(header[i]);
  header[10] = EncodeByte(static_cast<uint8_t>(aCheckValue >> 16));
  header[11] = EncodeByte(static_cast<uint8_t>(aCheckValue >> 24));
  std::memset(random, 0, sizeof random);
  FReady = true;
  aHeader = header;
}

uint8_t TSvZipEncryptEngine::Encode(uint8_t aCh) {
  SvAssert(FReady, "TSvZipEncryptEngine.Encode: must call CreateHeader first");
  return EncodeByte(aCh);
}

void TSvZipEncryptEngine::EncodeBuffer(void* aBuffer, size_t aCount) {
  EncodeBuffer(aBuffer, aBuffer, aCount);
}

void TSvZipEncryptEngine::EncodeBuffer(const void* aSource, void* aTarget, size_t aCount) {
  SvAssert(FReady, "TSvZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
  EncodeRun(FState, static_cast<const uint8_t*>(aSource), static_cast<uint8_t*>(aTarget), aCount);
}

// ---- TSvZipDecryptEngine ----------------------------------------------------------------------

bool TSvZipDecryptEngine::Start(const uint8_t (&header)[12], const std::string& aPassphrase,
                                uint8_t checkByte) {
  FState[0] = kKey0;
  FState[1] = kKey1;
  FState[2] = kKey2;
  const uint32_t* table = Crc32Table();
  for (char c : aPassphrase)
    UpdateKeys(FState[0], FState[1], FState[2], table, static_cast<uint8_t>(c));
  uint8_t last = 0;
  for (uint8_t c : header) {
    last = c ^ KeystreamByte(FState[2]);
    UpdateKeys(FState[0], FState[1], FState[2], table, last);
  }
  return last == checkByte;
}

void TSvZipDecryptEngine::DecodeBuffer(void* aBuffer, size_t aCount) {
  // Each plaintext byte drives the keys, so decryption is as serial as encryption.
  auto* p = static_cast<uint8_t*>(aBuffer);
  const uint32_t* table = Crc32Table();
  uint32_t k0 = FState[0], k1 = FState[1], k2 = FState[2];
  for (size_t i = 0; i < aCount; ++i) {
    const uint8_t plain = p[i] ^ kKeystream.bytes[(k2 >> kKeystreamShift) & kKeystreamMask];
    p[i] = plain;
    UpdateKeys(k0, k1, k2, table, plain);
  }
  FState[0] = k0;
  FState[1] = k1;
  FState[2] = k2;
}

namespace {

// A run being decrypted, and how far.
struct TDecodeLane {
  TSvZipDecodeRun* Run;
  size_t Done;
};

// Decrypts the next `count` bytes of each of `Lanes` runs, one step of every run in turn.
template <size_t Lanes>
void DecodeLanes(TDecodeLane* lanes, size_t count) {
  const uint32_t* table = Crc32Table();
  uint32_t k0[Lanes], k1[Lanes], k2[Lanes];
  uint8_t* data[Lanes];
  for (size_t j = 0; j < Lanes; ++j) {
    const TSvZipCipherKeys& keys = lanes[j].Run->Keys;
    k0[j] = keys.Key[0];
    k1[j] = keys.Key[1];
    k2[j] = keys.Key[2];
    data[j] = lanes[j].Run->Data + lanes[j].Done;
  }
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < Lanes; ++j) {
      const uint8_t plain =
          data[j][i] ^ kKeystream.bytes[(k2[j] >> kKeystreamShift) & kKeystreamMask];
      data[j][i] = plain;
      UpdateKeys(k0[j], k1[j], k2[j], table, plain);
    }
  }
  for (size_t j = 0; j < Lanes; ++j) {
    lanes[j].Run->Keys = {{k0[j], k1[j], k2[j]}};
    lanes[j].Done += count;
  }
}

// Four chains in flight keep the processor's table loads and multiplications busy; more would
// not fit its registers.
constexpr size_t kMaxLanes = 4;

}  // namespace

void DecodeRuns(TSvZipDecodeRun* runs, size_t count) {
  TDecodeLane lanes[kMaxLanes];
  size_t active = 0;
  size_t next = 0;
  for (;;) {
    // Every lane that finished its run takes the next one.
    for (size_t j = 0; j < active;) {
      if (lanes[j].Done == lanes[j].Run->Count)
        lanes[j] = lanes[--active];
      else
        ++j;
    }
    while (active < kMaxLanes && next < count) {
      if (runs[next].Count > 0) lanes[active++] = {&runs[next], 0};
      ++next;
    }
    if (active == 0) return;
    // All lanes go together as far as the nearest end of a run.
    size_t step = SIZE_MAX;
    for (size_t j = 0; j < active; ++j) step = std::min(step, lanes[j].Run->Count - lanes[j].Done);
    switch (active) {
      case 1: DecodeLanes<1>(lanes, step); break;
      case 2: DecodeLanes<2>(lanes, step); break;
      case 3: DecodeLanes<3>(lanes, step); break;
      default: DecodeLanes<4>(lanes, step); break;
    }
  }
}

// ---- TSvDfEncryptStream -----------------------------------------------------------------------

TSvDfEncryptStream::TSvDfEncryptStream(TStream* aStream, uint32_t aCheckValue,
                                       const std::string& aPassphrase, TSvRandomSource random)
    : FEngine(std::make_unique<TSvZipEncryptEngine>(std::move(random))),
      FStream(aStream),
      FSink(dynamic_cast<ISvZipCheckpointSink*>(aStream)) {
  TSvZipEncryptHeader header;
  FEngine->CreateHeader(header, aPassphrase, aCheckValue);
  FStream->WriteBuffer(header.data(), kEncryptionHeaderSize);
}

int64_t TSvDfEncryptStream::Read(void*, int64_t) {
  SvAssert(false, "TSvDfEncryptStream.Read: the stream is write-only");
  return 0;
}

int64_t TSvDfEncryptStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (static_cast<uint64_t>(count) > FBuffer.size()) {
    FBuffer.clear();
    FBuffer.shrink_to_fit();
    FBuffer.resize(static_cast<size_t>(count));
  }
  // Encrypted up to each checkpoint, where the keys are noted, then on.
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t toCheckpoint =
        kSvZipCipherCheckpointBytes - FWritten % kSvZipCipherCheckpointBytes;
    const int64_t n = std::min(count - done, toCheckpoint);
    FEngine->EncodeBuffer(in + done, FBuffer.data() + done, static_cast<size_t>(n));
    done += n;
    FWritten += n;
    if (n == toCheckpoint) FCheckpoints.push_back(FEngine->Keys());
  }
  FStream->WriteBuffer(FBuffer.data(), count);
  if (FSink) {
    const int64_t first = FWritten / kSvZipCipherCheckpointBytes -
                          static_cast<int64_t>(FCheckpoints.size());
    for (; FTold < FCheckpoints.size(); ++FTold)
      FSink->CipherCheckpoint((first + static_cast<int64_t>(FTold) + 1) * kSvZipCipherCheckpointBytes,
                              FCheckpoints[FTold]);
  }
  return count;
}

int64_t TSvDfEncryptStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FStream->Seek(offset, origin);
}
