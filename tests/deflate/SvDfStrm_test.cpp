// The bit writer (exact bytes, flush sizes, failures, and a sweep against a plain reference
// writer), the token stream (counts, size estimates, the block-full rule, re-reading a block's
// input) and the run-length coding of code lengths.
#include "deflate/SvDfStrm.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DeflateTestUtil.h"
#include "deflate/SvDfErrors.h"
#include "deflate/SvDfInW.h"
#include "platform/Exceptions.h"

using deflate_test::Bytes;

namespace {

// A destination that records the size of every write.
class RecordingStream : public TMemoryStream {
 public:
  // The size is noted before the base class stores the data, so writes lists the hand-overs in
  // order, one entry per call.
  int64_t Write(const void* buffer, int64_t count) override {
    writes.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
  Bytes Data() const {
    return Bytes(Memory(), Memory() + const_cast<RecordingStream*>(this)->Size());
  }
  std::vector<int64_t> writes;
};

// The plain reference: bits appended one at a time, least significant first.
class ReferenceBits {
 public:
  // Bit i of aBits goes out as the i-th bit, so a Huffman code, whose first bit is its most
  // significant one, has to be passed in already reversed.
  void Write(uint64_t aBits, int aCount) {
    for (int i = 0; i < aCount; ++i) Bit((aBits >> i) & 1);
  }
  void Align() {
    while (FCount % 8) Bit(0);
  }
  // Inside this class the name Bytes means this method, which is why the vector type is spelled
  // deflate_test::Bytes in the members below.
  void Bytes(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) Write(p[i], 8);
  }
  // Pads with zero bits first, so a result taken in mid-byte moves the write position to the next
  // byte boundary.
  deflate_test::Bytes Result() {
    Align();
    return FOut;
  }

 private:
  // A new byte starts whenever FCount is a multiple of 8, and bits fill it from the lowest
  // position up. Writing 5 in 3 bits and then 1 in 1 bit gives 1, 0, 1, 1, which is 0x0D.
  void Bit(int b) {
    if (FCount % 8 == 0) FOut.push_back(0);
    FOut.back() |= static_cast<uint8_t>(b << (FCount % 8));
    ++FCount;
  }
  deflate_test::Bytes FOut;
  size_t FCount = 0;
};

TEST(OutBitStream, ExactBytes) {
  {
    RecordingStream dst;
    {
      // The inner scope matters: no Finish is called, so the four pending bits reach dst through
      // the destructor, before Data() is read.
      TSvDfOutBitStream bits(&dst);
      bits.WriteBits(5, 3);
      bits.WriteBits(1, 1);
    }
    EXPECT_EQ(dst.Data(), (Bytes{0x0D}));
  }
  {
    RecordingStream dst;
    TSvDfOutBitStream bits(&dst);
    bits.WriteBits(0xFFFF, 16);
    bits.WriteBits(0xFFFF, 16);
    // The writer is still alive when dst is compared, so the buffered bytes have to be pushed out
    // by hand.
    bits.Finish();
    EXPECT_EQ(dst.Data(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  }
  {
    // A raw write reaches the destination at once, with the pending bits before it.
    RecordingStream dst;
    TSvDfOutBitStream bits(&dst);
    bits.WriteBits(1, 3);
    bits.AlignToByte();
    const uint8_t raw[] = {0xAA, 0xBB};
    bits.WriteBuffer(raw, 2);
    EXPECT_EQ(dst.Data(), (Bytes{0x01, 0xAA, 0xBB}));
  }
  {
    RecordingStream dst;
    { TSvDfOutBitStream bits(&dst); }
    // With no bits pending, the destructor must not make even an empty write.
    EXPECT_TRUE(dst.writes.empty());
  }
}

TEST(OutBitStream, HandsOverFullBuffers) {
  RecordingStream dst;
  TSvDfOutBitStream bits(&dst);
  // 10000 fields of 16 bits are 20000 bytes. The buffer goes out once, when 16384 bytes are full,
  // and the other 3616 wait for Finish.
  for (int i = 0; i < 10000; ++i) bits.WriteBits(static_cast<uint32_t>(i & 0xFFFF), 16);
  EXPECT_EQ(dst.writes, (std::vector<int64_t>{16384}));
  bits.Finish();
  EXPECT_EQ(dst.writes, (std::vector<int64_t>{16384, 20000 - 16384}));
  EXPECT_EQ(bits.BytesWritten(), 20000);
}

TEST(OutBitStream, Preconditions) {
  RecordingStream dst;
  TSvDfOutBitStream bits(&dst);
  // A field has 1 to 16 bits and its value must fit: 4 needs three bits, so a count of 2 is
  // refused. The refused calls must leave the writer usable, as the next write puts three bits in
  // it, and that unaligned state is what makes WriteBuffer throw.
  EXPECT_THROW(bits.WriteBits(0, 0), EAssertionFailed);
  EXPECT_THROW(bits.WriteBits(0, 17), EAssertionFailed);
  EXPECT_THROW(bits.WriteBits(4, 2), EAssertionFailed);
  bits.WriteBits(1, 3);
  EXPECT_THROW(bits.WriteBuffer("x", 1), EAssertionFailed);
  EXPECT_THROW(TSvDfOutBitStream(nullptr), EAssertionFailed);
}

// Accepts no bytes but does not throw either, so the writer has to notice the short count itself.
class RefusingStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

TEST(OutBitStream, RefusingDestination) {
  RefusingStream dst;
  TSvDfOutBitStream bits(&dst);
  // Two bits fit in the buffer, so nothing is sent yet and the failure appears in Finish.
  bits.WriteBits(3, 2);
  try {
    bits.Finish();
    ADD_FAILURE() << "no error";
  } catch (const ESvInternalDeflateError& e) {
    EXPECT_EQ(e.Message(),
              "could not write to the output stream [TSvDfInBitStream.obsEmptyBuffer]");
  }
}

// Random mixes of all writing paths against the reference, across many buffer hand-overs.
TEST(OutBitStream, SweepAgainstReference) {
  // The fixed seed repeats the same operations on every run, so a failing round number can be
  // reproduced. Of 20 kinds, 12 are single fields, 6 use the cursor, one aligns and one writes a
  // raw block.
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    RecordingStream dst;
    ReferenceBits ref;
    {
      TSvDfOutBitStream bits(&dst);
      const int ops = 2000 + static_cast<int>(rng() % 20000);
      for (int op = 0; op < ops; ++op) {
        const uint32_t kind = rng() % 20;
        if (kind < 12) {
          const int n = 1 + static_cast<int>(rng() % 16);
          // The mask keeps the value within n bits, since WriteBits refuses anything larger.
          const uint32_t v = rng() & ((1u << n) - 1);
          bits.WriteBits(v, n);
          ref.Write(v, n);
        } else if (kind < 18) {
          // The cursor: several fields of up to 56 bits between flushes.
          TSvDfOutBitStream::TCursor c = bits.Open();
          for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
            int left = 56;
            while (left > 0) {
              // Fields add up to exactly 56 bits before each Flush, because n never exceeds what
              // is left. The cap of 31 also keeps the shift of 1u in the next line defined.
              const int n = 1 + static_cast<int>(rng() % std::min(left, 31));
              const uint64_t v = rng() & ((1u << n) - 1);
              c.Put(v, static_cast<uint32_t>(n));
              ref.Write(v, n);
              left -= n;
            }
            c.Flush();
          }
          bits.Close(c);
        } else if (kind == 18) {
          bits.AlignToByte();
          ref.Align();
        } else {
          bits.AlignToByte();
          ref.Align();
          // Sizes run from 0 to 39999, so there are empty blocks as well as blocks longer than two
          // full buffers of 16384 bytes.
          Bytes raw(rng() % 40000);
          for (auto& b : raw) b = static_cast<uint8_t>(rng());
          bits.WriteBuffer(raw.data(), static_cast<int32_t>(raw.size()));
          ref.Bytes(raw.data(), raw.size());
        }
      }
    }
    // The writer's scope has ended, so its last partial byte is already in dst, padded with zeros
    // just as Result() pads the reference.
    ASSERT_EQ(dst.Data(), ref.Result()) << "round " << round;
    for (size_t i = 0; i + 1 < dst.writes.size(); ++i) ASSERT_LE(dst.writes[i], 16384);
  }
}

// ---- Token stream -------------------------------------------------------------------------------

struct WindowOver {
  // Writing leaves the source at its end, so it is rewound before the window is made. The window
  // gets a pointer to src, which is declared first and therefore outlives it.
  explicit WindowOver(const Bytes& aData) {
    src.WriteBuffer(aData.data(), static_cast<int64_t>(aData.size()));
    src.SetPosition(0);
    window = std::make_unique<TSvDfInputWindow>(&src, 0, 32768, 32, false, true);
  }
  TMemoryStream src;
  std::unique_ptr<TSvDfInputWindow> window;
};

TEST(LZStream, CountsAndSizes) {
  WindowOver w(Bytes(100, 'x'));
  TSvDfLZStream lz(w.window.get(), false);
  // The end-of-block symbol 256 is counted from the start and has a 7-bit code in the static tree.
  EXPECT_EQ(lz.StaticSize(), 7u) << "the end-of-block code alone";
  EXPECT_EQ(lz.StoredSize(), 0u);
  lz.AddLiteral('a');
  lz.AddLiteral('b');
  lz.AddLiteral('c');
  lz.AddLenDist(3, 3);
  EXPECT_EQ(lz.LiteralCount(), 3);
  EXPECT_EQ(lz.LenDistCount(), 1);
  // Three literals and a match of length 3 stand for six input bytes.
  EXPECT_EQ(lz.StoredSize(), 6u);
  for (int s : {97, 98, 99, 257}) EXPECT_EQ(lz.LitBuckets()[s], 1u) << s;
  EXPECT_EQ(lz.LitBuckets()[256], 1u);
  EXPECT_EQ(lz.DistBuckets()[2], 1u);
  // Three literals of 8 bits, length symbol 257 with 7, end of block with 7 and distance code 2
  // with 5 bits: 43 in all, with no extra bits.
  EXPECT_EQ(lz.StaticSize(), 3u * 8 + 7 + 7 + 5);
  lz.AddLenDist(258, 1);
  EXPECT_EQ(lz.LitBuckets()[285], 1u);
  // Clearing drops the tokens but counts the end-of-block symbol again, hence 7 bits and not 0.
  lz.Clear();
  EXPECT_EQ(lz.StaticSize(), 7u);
  EXPECT_EQ(lz.LitBuckets()[97], 0u);
}

TEST(LZStream, EncodesWithTheGivenTables) {
  WindowOver w(Bytes(100, 'x'));
  TSvDfLZStream lz(w.window.get(), false);
  lz.AddLenDist(10, 5);  // symbol 264 without extra bits, distance code 4 with one extra bit 0
  RecordingStream dst;
  {
    TSvDfOutBitStream bits(&dst);
    lz.Encode(bits, StaticLitTree(), StaticDistTree(), false);
  }
  ReferenceBits ref;
  // Both codes read the same in either direction, so they need no reversal here. The 13 expected
  // bits fill two bytes; a 7-bit end-of-block code after them would need a third, so this call
  // must write the tokens alone.
  ref.Write(0x08, 7);  // 0001000 sent most significant bit first
  ref.Write(0x04, 5);  // 00100
  ref.Write(0, 1);
  EXPECT_EQ(dst.Data(), ref.Result());
}

// AddLiteral and AddLenDist return true when the block should be closed. Each part places its
// tokens so that the 8192nd or the 32768th decides, and Clear restarts the counts in between.
TEST(LZStream, BlockIsFullRule) {
  WindowOver w(Bytes(100, 'x'));
  TSvDfLZStream lz(w.window.get(), false);
  // Literals alone never look compressible enough: only 32768 tokens close the block.
  for (int i = 1; i < 32768; ++i) ASSERT_FALSE(lz.AddLiteral(static_cast<uint8_t>(i))) << i;
  EXPECT_TRUE(lz.AddLiteral(0));
  EXPECT_TRUE(lz.AddLiteral(0)) << "and it stays full";
  lz.Clear();
  // Fewer matches than literals, and long ones: the 8192nd token closes the block.
  for (int i = 0; i < 4097; ++i) ASSERT_FALSE(lz.AddLiteral(1));
  for (int i = 0; i < 4094; ++i) ASSERT_FALSE(lz.AddLenDist(258, 1));
  EXPECT_TRUE(lz.AddLenDist(258, 1));
  EXPECT_FALSE(lz.AddLiteral(1)) << "8193 tokens: no check";
  lz.Clear();
  // As many matches as literals: no early close.
  for (int i = 0; i < 4096; ++i) {
    ASSERT_FALSE(lz.AddLiteral(1));
    if (i < 4095) {
      ASSERT_FALSE(lz.AddLenDist(258, 1));
    }
  }
  // This is the 8192nd token again, but now there are 4096 of each kind, and equal counts do not
  // close the block.
  EXPECT_FALSE(lz.AddLenDist(258, 1));
}

TEST(LZStream, RereadsEachBlocksOwnInput) {
  Bytes data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  WindowOver w(data);
  TSvDfLZStream lz(w.window.get(), false);
  // The literals are all 0 while the input holds 0 to 4. Only the number of bytes the tokens cover
  // counts here, so the next block starts at byte 5.
  for (int i = 0; i < 5; ++i) lz.AddLiteral(0);
  lz.Clear();
  lz.AddLenDist(7, 1);
  uint8_t part[4];
  // The match covers bytes 5 to 11. The two reads, of 4 and 3 bytes, carry on from each other and
  // use up exactly those seven.
  lz.ReadStoredBuffer(part, 4);
  EXPECT_EQ(Bytes(part, part + 4), (Bytes{5, 6, 7, 8}));
  lz.ReadStoredBuffer(part, 3);
  EXPECT_EQ(Bytes(part, part + 3), (Bytes{9, 10, 11}));
  EXPECT_EQ(w.src.Position(), 200) << "the source is put back";
}

// ---- Code-length stream
// ---------------------------------------------------------------------------

struct RunCase {
  // Symbol 16 repeats the previous length 3 to 6 times, 17 stands for 3 to 10 zeros and 18 for 11
  // to 138; the value is the count less 3, 3 or 11. Eight 8s become one 8, six repeats (16, 3) and
  // a last 8, as a single leftover is too short to repeat. Likewise 140 zeros give 18, 127 for 138
  // of them and two plain zeros.
  std::vector<int32_t> lengths;
  Bytes coded;  // symbols, each repeat symbol followed by its value
};

TEST(CodeLenStream, RunLengthCoding) {
  const RunCase cases[] = {
      {std::vector<int32_t>(8, 8), {8, 16, 3, 8}},
      {std::vector<int32_t>(140, 0), {18, 127, 0, 0}},
      {std::vector<int32_t>(11, 0), {18, 0}},
      {std::vector<int32_t>(10, 0), {17, 7}},
      {std::vector<int32_t>(3, 0), {17, 0}},
      {std::vector<int32_t>(2, 0), {0, 0}},
      {std::vector<int32_t>(3, 5), {5, 5, 5}},
      {std::vector<int32_t>(4, 5), {5, 16, 0}},
      {std::vector<int32_t>(13, 7), {7, 16, 3, 16, 3}},
      {std::vector<int32_t>(139, 0), {18, 127, 0}},
      {{1, 2, 2, 0, 0, 0, 0, 3}, {1, 2, 2, 17, 1, 3}},
  };
  for (const RunCase& c : cases) {
    TSvDfCodeLenStream s;
    s.Build(c.lengths.data(), static_cast<int32_t>(c.lengths.size()));
    EXPECT_EQ(Bytes(s.Data(), s.Data() + s.DataSize()), c.coded);
    // Every symbol counts once; repeat values do not.
    TSvDfCodeLenBuckets expected{};
    for (size_t i = 0; i < c.coded.size(); ++i) {
      ++expected[c.coded[i]];
      // Steps over the repeat value, which could otherwise be taken for a symbol: in 8, 16, 3, 8
      // the 3 is no code length.
      if (c.coded[i] >= 16) ++i;
    }
    EXPECT_EQ(s.Buckets(), expected);
  }
}

TEST(CodeLenStream, EncodeWritesCodesAndRepeatBits) {
  const int32_t lengths[] = {8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TSvDfCodeLenStream s;
  s.Build(lengths, 22);  // 8, 16(3), 8, 18(3)
  int32_t clLens[19];
  // With equal lengths, canonical codes follow symbol order, so the code of each symbol is its own
  // number and the expected bits can be written by hand.
  for (int32_t& l : clLens) l = 5;  // codes 0..18 in order, five bits each
  TSvDfDecodeHuffmanTree tree(19, 7, huEncoding);
  tree.Build(clLens, 0, 19, nullptr, kSvDfNoExtraBits);
  RecordingStream dst;
  {
    TSvDfOutBitStream bits(&dst);
    s.Encode(bits, tree);
  }
  auto code = [](int symbol) {  // five bits, most significant first
    uint32_t r = 0;
    // Reverses the five bits for the reference writer, which sends the lowest bit first: 16 is
    // 10000 and becomes 1, 18 is 10010 and becomes 9.
    for (int i = 0; i < 5; ++i) r |= ((symbol >> (4 - i)) & 1u) << i;
    return r;
  };
  ReferenceBits ref;
  ref.Write(code(8), 5);
  ref.Write(code(16), 5);
  ref.Write(3, 2);
  ref.Write(code(8), 5);
  ref.Write(code(18), 5);
  // The 14 zeros are stored as 14 - 11 = 3 in the seven repeat bits of symbol 18, while symbol 16
  // above has two.
  ref.Write(3, 7);
  EXPECT_EQ(dst.Data(), ref.Result());
}

}  // namespace
