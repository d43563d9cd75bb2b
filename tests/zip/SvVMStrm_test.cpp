// The virtual memory stream: contents, page limit, swap file and errors, mostly with a limit of
// one page so that every page change goes through the swap file.
#include "zip/SvVMStrm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>

#include "ZipTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Delivery.h"

using namespace zip_test;

namespace {

constexpr int64_t kPage = TSvVirtualMemoryStream::kPageSize;

std::vector<uint8_t> ReadAll(TStream& s) {
  std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!v.empty()) s.ReadBuffer(v.data(), static_cast<int64_t>(v.size()));
  return v;
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// The process's count of read or write system calls so far (`field` "syscr" or "syscw"), or
// -1 when the host does not keep it.
int64_t SystemCalls(const std::string& field) {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value;
  while (io >> name >> value)
    if (name == field + ":") return value;
  return -1;
}

// A descriptor of its own on the open, nameless file in `dir` (the swap file), so that a test
// can damage it behind the stream's back; -1 when there is none.
int OpenSwapFileIn(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(dir.string() + "/", 0) == 0)
      return ::open(e.path().c_str(), O_RDWR | O_CLOEXEC);
  }
  return -1;
}

// Lowers the file size limit of the process for its lifetime, with the signal that exceeding
// it raises ignored, so that writes beyond it fail with an error instead.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit lower = FOld;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

}  // namespace

TEST(VirtualMemoryStream, ReadsBackWhatWasWrittenThenNothing) {
  TSvVirtualMemoryStream s;
  const std::vector<uint8_t> data = RandomBytes(10000, 1);
  EXPECT_EQ(s.Write(data.data(), 10000), 10000);
  EXPECT_EQ(s.Size(), 10000);
  EXPECT_EQ(s.Seek(0, TSeekOrigin::Beginning), 0);
  std::vector<uint8_t> back(10000);
  EXPECT_EQ(s.Read(back.data(), 20000), 10000);
  EXPECT_EQ(back, data);
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 0);
  EXPECT_FALSE(s.HasSwapFile());
}

TEST(VirtualMemoryStream, GapBeforeAWriteReadsAsZeros) {
  TSvVirtualMemoryStream s;
  s.SetMaxMemToUse(kPage);
  s.Seek(9000, TSeekOrigin::Beginning);
  const uint8_t one = 0xAB;
  s.WriteBuffer(&one, 1);
  EXPECT_EQ(s.Size(), 9001);
  const std::vector<uint8_t> all = ReadAll(s);
  EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 9000, [](uint8_t c) { return c == 0; }));
  EXPECT_EQ(all[9000], 0xAB);
}

TEST(VirtualMemoryStream, OnePageLimitSwapsPagesAndLeavesNothingOnDisk) {
  TempDir dir;
  const size_t fdsBefore = OpenDescriptors();
  {
    TSvVirtualMemoryStream s;
    s.SetSwapFileDirectory(dir.Engine());
    s.SetMaxMemToUse(kPage);
    const std::vector<uint8_t> data = RandomBytes(3 * kPage, 2);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(s.HasSwapFile());
    EXPECT_EQ(s.PagesInMemory(), 1);
    EXPECT_NE(s.SwapFileName().find(u"VMS"), std::u16string::npos);
    EXPECT_EQ(ReadAll(s), data);
    // The swap file is private and nameless: nothing to leave behind even if killed now.
    EXPECT_EQ(dir.EntryCount(), 0u);
    EXPECT_EQ(OpenDescriptors(), fdsBefore + 1);
  }
  EXPECT_EQ(OpenDescriptors(), fdsBefore);
}

TEST(VirtualMemoryStream, MemoryLimitIsWholePagesBetweenOneAnd2048) {
  struct Case {
    uint32_t set, pages;
  };
  const Case cases[] = {
      {0, 1}, {1, 1}, {4096, 1}, {4097, 2}, {5000, 2}, {100u << 20, 2048}, {0xFFFFFFFF, 2048}};
  for (const Case& c : cases) {
    TSvVirtualMemoryStream s;
    s.SetMaxMemToUse(c.set);
    EXPECT_EQ(s.MaxMemToUse(), c.pages * kPage) << c.set;
  }
  TSvVirtualMemoryStream s;
  EXPECT_EQ(s.MaxMemToUse(), 8u << 20);
  EXPECT_EQ(s.PagesInMemory(), 1);
}

TEST(VirtualMemoryStream, LoweringTheLimitEvictsWithoutLosingData) {
  TSvVirtualMemoryStream s;
  const std::vector<uint8_t> data = RandomBytes(20 * kPage + 123, 3);
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(s.PagesInMemory(), 21);
  EXPECT_FALSE(s.HasSwapFile());
  s.SetMaxMemToUse(3 * kPage);
  EXPECT_EQ(s.PagesInMemory(), 3);
  EXPECT_TRUE(s.HasSwapFile());
  EXPECT_EQ(ReadAll(s), data);
  EXPECT_LE(s.PagesInMemory(), 3);
}

TEST(VirtualMemoryStream, SetSizeZeroKeepsOnePageAndEmptiesTheStream) {
  TSvVirtualMemoryStream s;
  const std::vector<uint8_t> data = RandomBytes(3 * kPage, 4);
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  s.SetSize(0);
  EXPECT_EQ(s.PagesInMemory(), 1);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 0);
}

// Regression: data cut off by SetSize came back when the stream grew again, from the page that
// held the new end, from the first page kept in memory, and from stale swap images.
TEST(VirtualMemoryStream, DataBeyondAShrinkNeverComesBack) {
  for (uint32_t limit : {uint32_t(kPage), uint32_t(2 * kPage), uint32_t(64 * kPage)}) {
    for (int64_t cut : {int64_t{0}, int64_t{100}, kPage, kPage + 7, 2 * kPage + 4000}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << " cut " << cut);
      TSvVirtualMemoryStream s;
      s.SetMaxMemToUse(limit);
      std::vector<uint8_t> model = RandomBytes(4 * kPage, 5);
      s.WriteBuffer(model.data(), static_cast<int64_t>(model.size()));
      s.SetSize(cut);
      model.resize(static_cast<size_t>(cut));
      // Grow again by writing far beyond the old end, which saves pages behind the cut.
      const std::vector<uint8_t> tail = RandomBytes(kPage, 6);
      s.Seek(6 * kPage, TSeekOrigin::Beginning);
      s.WriteBuffer(tail.data(), kPage);
      model.resize(6 * kPage, 0);
      model.insert(model.end(), tail.begin(), tail.end());
      s.SetSize(8 * kPage);  // growing by SetSize reads zeros as well
      model.resize(8 * kPage, 0);
      ASSERT_EQ(ReadAll(s), model);
    }
  }
}

TEST(VirtualMemoryStream, SeekOriginsAndRefusals) {
  TSvVirtualMemoryStream s;
  s.WriteBuffer("0123456789", 10);
  EXPECT_EQ(s.Seek(-3, TSeekOrigin::End), 7);
  EXPECT_EQ(s.Seek(2, TSeekOrigin::Current), 9);
  EXPECT_EQ(s.Seek(100, TSeekOrigin::Beginning), 100);  // beyond the end is allowed
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::Beginning), -1);
  EXPECT_EQ(s.Position(), 100);
  try {
    s.Seek(0, static_cast<TSeekOrigin>(3));
    FAIL() << "no exception";
  } catch (const ESvVMSInvalidOrigin& e) {
    EXPECT_STREQ(e.what(), "VMS: invalid origin 3, should be 0, 1, 2");
  }
}

TEST(VirtualMemoryStream, SwapFileThatCannotBeCreatedRaisesErrorOpenSwap) {
  TSvVirtualMemoryStream s;
  s.SetSwapFileDirectory(u"\\proc");  // a folder nothing can be created in
  s.SetMaxMemToUse(kPage);
  const std::vector<uint8_t> data = RandomBytes(kPage, 7);
  s.WriteBuffer(data.data(), kPage);
  try {
    s.WriteBuffer(data.data(), 1);  // needs a second page: the first must be swapped out
    FAIL() << "no exception";
  } catch (const ESvVMSErrorOpenSwap& e) {
    EXPECT_EQ(std::string(e.what()).rfind("VMS: Cannot open swap file ", 0), 0u) << e.what();
  }
  // The page that could not be saved is still there.
  EXPECT_EQ(ReadAll(s), data);
}

// A record taken from an evicted page is reused for another page: what the write does not
// cover must read as zeros (or as the swapped image), never as the previous page's bytes.
TEST(VirtualMemoryStream, ReusedPageRecordsNeverShowTheirPreviousPage) {
  struct Case {
    const char* name;
    int64_t at, count;
  };
  const Case cases[] = {{"one byte inside", kPage + 100, 1},
                        {"head of a page", kPage, 10},
                        {"tail of a page", 2 * kPage - 10, 10},
                        {"whole page", kPage, kPage},
                        {"across pages", kPage + 5, 2 * kPage}};
  for (const Case& c : cases) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (swapped ? ", over a swapped page" : ""));
      TSvVirtualMemoryStream s;
      s.SetMaxMemToUse(kPage);
      std::vector<uint8_t> model(static_cast<size_t>(kPage), 0xEE);  // page 0 only
      if (swapped) model = RandomBytes(4 * kPage, 8);                // pages 0..3, swapped
      s.WriteBuffer(model.data(), static_cast<int64_t>(model.size()));
      s.Seek(0, TSeekOrigin::Beginning);
      uint8_t b;
      s.ReadBuffer(&b, 1);  // page 0 in memory again, so the next page reuses its record
      const std::vector<uint8_t> d = RandomBytes(static_cast<size_t>(c.count), 9);
      s.Seek(c.at, TSeekOrigin::Beginning);
      s.WriteBuffer(d.data(), c.count);
      if (static_cast<int64_t>(model.size()) < c.at + c.count) model.resize(c.at + c.count, 0);
      std::copy(d.begin(), d.end(), model.begin() + c.at);
      s.SetSize(6 * kPage);  // the rest of the written page and the pages beyond read as zeros
      model.resize(6 * kPage, 0);
      ASSERT_EQ(ReadAll(s), model);
    }
  }
}

// A sequential writer pushes its pages out in runs and a sequential reader gets them back in
// runs: far fewer system calls than pages moved.
TEST(VirtualMemoryStream, SequentialSpillAndReadBackMovePagesInRuns) {
  if (SystemCalls("syscw") < 0) GTEST_SKIP() << "the host keeps no system call counts";
  TempDir dir;
  TSvVirtualMemoryStream s;
  s.SetSwapFileDirectory(dir.Engine());
  s.SetMaxMemToUse(64 * kPage);
  const std::vector<uint8_t> data = RandomBytes(320 * kPage, 10);
  constexpr int64_t kChunk = 16 * kPage;
  const int64_t writesBefore = SystemCalls("syscw");
  for (int64_t at = 0; at < static_cast<int64_t>(data.size()); at += kChunk)
    s.WriteBuffer(data.data() + at, kChunk);
  const int64_t writes = SystemCalls("syscw") - writesBefore;
  EXPECT_LE(writes, 8) << "256 pages pushed out";  // one page per call would take 256
  EXPECT_TRUE(s.HasSwapFile());

  std::vector<uint8_t> back(data.size());
  s.SetPosition(0);
  const int64_t readsBefore = SystemCalls("syscr");
  for (int64_t at = 0; at < static_cast<int64_t>(back.size()); at += kChunk)
    s.ReadBuffer(back.data() + at, kChunk);
  const int64_t reads = SystemCalls("syscr") - readsBefore;
  EXPECT_EQ(back, data);
  EXPECT_LE(reads, 60) << "256 pages read back";  // read ahead by 8 of the 64 pages
  EXPECT_GE(reads, 1);
}

// A run that fails part-way (here at the file size limit) raises the write error, keeps every
// page, and leaves no partial images behind that could later read back in place of zeros.
TEST(VirtualMemoryStream, SwapWriteFailingPartWayKeepsThePagesAndLeavesNoStaleImages) {
  TempDir dir;
  TSvVirtualMemoryStream s;
  s.SetSwapFileDirectory(dir.Engine());
  s.SetMaxMemToUse(8 * kPage);
  std::vector<uint8_t> model = RandomBytes(8 * kPage, 11);
  s.WriteBuffer(model.data(), static_cast<int64_t>(model.size()));
  {
    const TFileSizeLimit limit(2 * kPage + kPage / 2);
    try {
      s.WriteBuffer("x", 1);  // page 8 pushes out pages 0..7 in one run, which fails
      FAIL() << "no exception";
    } catch (const ESvVMSWriteFail& e) {
      const std::string expect =
          "VMS: Failed to write 4096 bytes to swap file " + ShownFileName(s.SwapFileName());
      EXPECT_EQ(e.what(), expect);
    }
  }
  EXPECT_EQ(s.Size(), 8 * kPage);
  EXPECT_EQ(ReadAll(s), model);
  // Drop pages 1..7 (never saved), then let the valid part of the swap file grow past them.
  s.SetSize(kPage);
  model.resize(kPage);
  const std::vector<uint8_t> tail = RandomBytes(12 * kPage, 12);
  s.Seek(8 * kPage, TSeekOrigin::Beginning);
  s.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
  model.resize(8 * kPage, 0);
  model.insert(model.end(), tail.begin(), tail.end());
  EXPECT_EQ(ReadAll(s), model);
}

// A swap file cut short behind the stream's back: the read error, and the stream keeps only
// complete pages (what was readable still reads the same).
TEST(VirtualMemoryStream, SwapFileCutShortRaisesReadFail) {
  TempDir dir;
  TSvVirtualMemoryStream s;
  s.SetSwapFileDirectory(dir.Engine());
  s.SetMaxMemToUse(16 * kPage);
  const std::vector<uint8_t> data = RandomBytes(64 * kPage, 13);
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  ASSERT_EQ(ReadAll(s), data);  // every page saved; those in memory now are clean
  const int fd = OpenSwapFileIn(dir.Path());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 10 * kPage + 100), 0);
  ::close(fd);
  s.SetPosition(0);
  std::vector<uint8_t> back(data.size());
  try {
    s.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    FAIL() << "no exception";
  } catch (const ESvVMSReadFail& e) {
    const std::string expect =
        "VMS: Failed to read 4096 bytes from swap file " + ShownFileName(s.SwapFileName());
    EXPECT_EQ(e.what(), expect);
  }
  EXPECT_LE(s.PagesInMemory(), 16);
  s.SetPosition(0);
  back.resize(10 * kPage);
  s.ReadBuffer(back.data(), 10 * kPage);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
}

namespace {

// Random operations against a plain byte vector. With `sweeps`, long sequential reads and
// writes in chunks of varied size are mixed in, so that runs of pages are saved and read back
// together, broken up by pages that were touched, cleaned or dropped in between.
void RandomOperationsMatchAByteVector(uint32_t pages, uint32_t seed, int64_t maxPages,
                                      bool sweeps) {
  SCOPED_TRACE(testing::Message() << "pages " << pages << " seed " << seed);
  std::mt19937 g(seed * 977 + pages);
  TSvVirtualMemoryStream s;
  s.SetMaxMemToUse(pages * kPage);
  std::vector<uint8_t> model;
  int64_t pos = 0;
  const int64_t maxPos = maxPages * kPage;
  auto write = [&](int64_t n) {
    const std::vector<uint8_t> d = RandomBytes(static_cast<size_t>(n), g());
    ASSERT_EQ(s.Write(d.data(), n), n);
    if (n > 0) {
      if (static_cast<int64_t>(model.size()) < pos + n) model.resize(pos + n, 0);
      std::copy(d.begin(), d.end(), model.begin() + pos);
    }
    pos += n;
  };
  auto read = [&](int64_t n, int op) {
    std::vector<uint8_t> d(static_cast<size_t>(n));
    const int64_t got = s.Read(d.data(), n);
    const int64_t expect =
        std::max<int64_t>(0, std::min<int64_t>(n, static_cast<int64_t>(model.size()) - pos));
    ASSERT_EQ(got, expect) << "op " << op;
    ASSERT_TRUE(std::equal(d.begin(), d.begin() + got, model.begin() + pos)) << "op " << op;
    pos += got;
  };
  for (int op = 0; op < 400; ++op) {
    switch (g() % (sweeps ? 8 : 6)) {
      case 0:
      case 1: write(g() % (3 * kPage)); break;
      case 2: read(g() % (3 * kPage), op); break;
      case 3:  // seek
        pos = g() % maxPos;
        ASSERT_EQ(s.Seek(pos, TSeekOrigin::Beginning), pos);
        break;
      case 4: {  // resize
        const int64_t n = g() % maxPos;
        s.SetSize(n);
        model.resize(static_cast<size_t>(n), 0);
        pos = std::min(pos, n);
        break;
      }
      case 5:  // change the limit now and then
        if (g() % 4 == 0) s.SetMaxMemToUse((1 + g() % pages) * kPage);
        break;
      case 6:
      case 7: {  // a sweep over up to three times the page limit, from a page start or not
        pos = g() % 2 ? g() % maxPos : (g() % maxPages) * kPage;
        ASSERT_EQ(s.Seek(pos, TSeekOrigin::Beginning), pos);
        const bool writing = g() % 2 == 0;
        for (int64_t left = (1 + g() % (3 * pages)) * kPage; left > 0;) {
          const int64_t n = std::min<int64_t>(left, 1 + g() % (16 * kPage));
          if (writing)
            write(n);
          else
            read(n, op);
          left -= n;
        }
        break;
      }
    }
    if (testing::Test::HasFatalFailure()) return;  // a failed check inside write or read
    ASSERT_EQ(s.Size(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(s.Position(), pos);
    ASSERT_LE(s.PagesInMemory(), static_cast<int>(pages));
  }
  ASSERT_EQ(ReadAll(s), model);
}

}  // namespace

// With small page limits every page change goes through eviction, reload and the order of use.
TEST(VirtualMemoryStream, BehavesLikeAByteVectorUnderRandomOperations) {
  for (uint32_t pages : {1u, 2u, 3u, 5u})
    for (uint32_t seed = 1; seed <= 4; ++seed)
      RandomOperationsMatchAByteVector(pages, seed, 12, false);
}

// Limits large enough for runs of pages to be saved and read ahead together.
TEST(VirtualMemoryStream, BehavesLikeAByteVectorWithRunsOfPages) {
  for (uint32_t pages : {16u, 24u, 64u})
    for (uint32_t seed = 1; seed <= 3; ++seed)
      RandomOperationsMatchAByteVector(pages, seed, 5 * pages, true);
}
