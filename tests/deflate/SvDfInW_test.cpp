// The input window and match finder: what a search finds (overlapping matches, the window's
// exact reach, the length caps, the chain limit, ties), progress, the checksum, sources with
// short reads, and re-reading input.
#include "deflate/SvDfInW.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeflateTestUtil.h"

using namespace deflate_test;

namespace {

struct Fixture {
  explicit Fixture(const Bytes& aData, int32_t aChain = 32) {
    src.WriteBuffer(aData.data(), static_cast<int64_t>(aData.size()));
    src.SetPosition(0);
    window = std::make_unique<TSvDfInputWindow>(&src, static_cast<int64_t>(aData.size()), 32768,
                                                aChain, false, true);
  }
  // Searches every position up to aPosition (inserting them) and returns the search there.
  TSvDfMatch SearchAt(int64_t aPosition, int32_t aAmple = 258, TSvDfMatch aPrev = {}) {
    TSvDfMatch m;
    while (window->Position() < aPosition) {
      window->FindLongestMatch(aAmple, m, TSvDfMatch{});
      window->AdvanceByOne();
    }
    window->FindLongestMatch(aAmple, m, aPrev);
    return m;
  }
  TMemoryStream src;
  std::unique_ptr<TSvDfInputWindow> window;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(InputWindow, KeyLengthOfShortInputs) {
  for (int n = 0; n <= 4; ++n) {
    Fixture f(Bytes(static_cast<size_t>(n), 'q'));
    EXPECT_EQ(f.window->GetNextKeyLength(), std::min(n, 3));
  }
}

TEST(InputWindow, OverlappingMatch) {
  Fixture f(Text("abcabcabc"));
  const TSvDfMatch m = f.SearchAt(3);
  EXPECT_EQ(m.maLen, 6);
  EXPECT_EQ(m.maDist, 3u);
  EXPECT_EQ(m.maLit, 'a');
}

TEST(InputWindow, ReachesExactlyOneWindowBack) {
  const Bytes u = UniqueTrigrams(40000, 3);
  for (size_t back : {32768u, 32769u}) {
    Bytes data(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(back));
    data.insert(data.end(), u.begin(), u.begin() + 20);
    Fixture f(data);
    f.window->Advance(static_cast<int32_t>(back), static_cast<int32_t>(back));
    TSvDfMatch m;
    const bool found = f.window->FindLongestMatch(258, m, TSvDfMatch{});
    if (back == 32768) {
      EXPECT_TRUE(found);
      EXPECT_EQ(m.maLen, 20);
      EXPECT_EQ(m.maDist, 32768u);
    } else {
      EXPECT_FALSE(found);
    }
  }
}

TEST(InputWindow, MatchesStopAt258AndAtTheEnd) {
  Fixture longRun(Bytes(1000, 7));
  EXPECT_EQ(longRun.SearchAt(1).maLen, 258);
  Fixture nearEnd(Text("abcdeabcde"));
  const TSvDfMatch m = nearEnd.SearchAt(5);
  EXPECT_EQ(m.maLen, 5);
}

TEST(InputWindow, NearestOfEquallyLongMatchesWins) {
  Fixture f(Text("abcdXabcdYabcdZ"));
  const TSvDfMatch m = f.SearchAt(10);
  EXPECT_EQ(m.maLen, 4);
  EXPECT_EQ(m.maDist, 5u);
}

TEST(InputWindow, OnlyAStrictlyLongerMatchBeatsThePendingOne) {
  Fixture same(Text("abcdXabcdY"));
  TSvDfMatch prev;
  prev.maLen = 4;
  prev.maDist = 99;
  TSvDfMatch m = same.SearchAt(5, 258, prev);
  EXPECT_EQ(m.maLen, 0);
  EXPECT_EQ(m.maLit, 'a');
  Fixture longer(Text("abcdeXabcdeY"));
  m = longer.SearchAt(6, 258, prev);
  EXPECT_EQ(m.maLen, 5);
  EXPECT_EQ(m.maDist, 6u);
}

// With a pending match at least the ample length, a quarter of ChainLen candidates are compared:
// with ChainLen 4, only the nearest one.
TEST(InputWindow, ChainIsQuarteredBehindALongPendingMatch) {
  // Nearest candidate: 4 bytes equal; the one before it: 9 bytes.
  const Bytes data = Text("abcdefghi#abcd$abcdefghi");
  TSvDfMatch prev;
  prev.maLen = 4;
  for (int chain : {4, 8}) {
    Fixture f(data, chain);
    const TSvDfMatch m = f.SearchAt(15, 4, prev);
    if (chain == 4) {
      EXPECT_EQ(m.maLen, 0) << "only the nearest candidate (4 bytes) was compared";
    } else {
      EXPECT_EQ(m.maLen, 9);
      EXPECT_EQ(m.maDist, 15u);
    }
  }
}

TEST(InputWindow, ProgressEvery4096BytesAdvanced) {
  Fixture f(Bytes(10000, 1));
  std::vector<int32_t> seen;
  f.window->SetOnProgress([&](int32_t p) { seen.push_back(p); });
  while (f.window->GetNextKeyLength() == 3) {
    TSvDfMatch m;
    f.window->FindLongestMatch(258, m, TSvDfMatch{});
    f.window->AdvanceByOne();
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{41, 82}));
}

TEST(InputWindow, ChecksumAndRereading) {
  Fixture f(Text("abc"));
  EXPECT_EQ(f.window->Checksum(), 0x352441C2u);
  uint8_t b[2];
  f.window->ReadBuffer(b, 2, 1);
  EXPECT_EQ(b[0], 'b');
  EXPECT_EQ(b[1], 'c');
  EXPECT_EQ(f.src.Position(), 3);
}

// A source that hands out a few bytes per read, like a pipe.
class DribblingStream : public TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    return TMemoryStream::Read(buffer, std::min<int64_t>(count, 1 + (++FCalls % 7)));
  }

 private:
  int64_t FCalls = 0;
};

TEST(InputWindow, SourcesWithShortReadsGiveTheSameStream) {
  const Bytes data = Concat2(TextLike(150000, 4), RandomBytes(60000, 5));
  DribblingStream src;
  src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  src.SetPosition(0);
  TMemoryStream dst;
  TSvDeflateHelper h = PresetHelper('n');
  Deflate(&src, &dst, &h);
  EXPECT_EQ(Bytes(dst.Memory(), dst.Memory() + dst.Size()), DeflateWith(data, 'n'));
}

}  // namespace
