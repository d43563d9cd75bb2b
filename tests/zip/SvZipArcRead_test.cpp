// Reading ZIP archives: round trips through the writer, archives of other archivers (Zip64
// tail, comment), executables with an appended archive, progress, and damaged or hostile
// files, which must end in the engine's or the platform's read errors, never in a crash, a
// large allocation or a long search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "SvZipArcTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Exceptions.h"
#include "zip/SvZipFmt.h"

using namespace zip_arc_test;

namespace {

class ZipArchiveRead : public ::testing::Test {
 protected:
  ZipArchiveRead() : FSource(FDir.Path() / "src"), FZip(FDir.Path() / "in.zip") {
    fs::create_directories(FSource);
  }

  void Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    const fs::path p = FSource / relative;
    fs::create_directories(p.parent_path());
    WriteFile(p, bytes);
  }

  // Three small files written by the engine; the archive's bytes.
  std::vector<uint8_t> WriteThree() {
    Put("a.txt", TextBytes(1000, 1));
    Put("b.bin", RandomBytes(500, 2));
    Put("c.txt", TextBytes(3000, 3));
    auto archive = CreateArchive(FZip, FSource);
    for (const char16_t* mask : {u"a.txt", u"b.bin", u"c.txt"}) archive->AddFiles(mask, 0);
    archive->Save();
    archive.reset();
    return ReadFile(FZip);
  }

  // A fresh archive over the file, loaded; the error it raised is rethrown by the caller's
  // EXPECT_THROW while the archive stays available for inspection.
  void Load(const std::vector<uint8_t>& bytes) {
    WriteFile(FZip, bytes);
    FArchive = std::make_unique<TSvZipArchive>(EnginePath(FZip), fmOpenRead);
    FArchive->Load();
  }

  TempDir FDir;
  fs::path FSource;
  fs::path FZip;
  std::unique_ptr<TSvZipArchive> FArchive;
};

void Store16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Store32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Store16(b, at, static_cast<uint16_t>(v));
  Store16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void Store64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  Store32(b, at, static_cast<uint32_t>(v));
  Store32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

struct TZip64Tail {
  uint64_t totalEntries;
  uint64_t directoryOffset;
  int64_t recordOffset = -1;  // the locator's pointer; -1: where the record really is
  size_t junkBeforeEnd = 0;   // foreign bytes between the locator and the end record
};

// Replaces the end record of an engine archive without comment by a Zip64 record, a locator
// and an end record whose counts, size and offset hold the escape values.
std::vector<uint8_t> WithZip64Tail(std::vector<uint8_t> b, const TZip64Tail& t) {
  const size_t end = b.size() - 22;
  const uint64_t size = U32At(b, end + 12);
  b.resize(end);
  const size_t record = b.size();
  b.resize(record + 56 + 20);
  Store32(b, record, kZip64EndOfCentralDirSignature);
  Store64(b, record + 4, 44);
  Store16(b, record + 12, 45);
  Store16(b, record + 14, 45);
  Store64(b, record + 24, t.totalEntries);
  Store64(b, record + 32, t.totalEntries);
  Store64(b, record + 40, size);
  Store64(b, record + 48, t.directoryOffset);
  const size_t locator = record + 56;
  Store32(b, locator, kZip64LocatorSignature);
  Store64(b, locator + 8, t.recordOffset >= 0 ? static_cast<uint64_t>(t.recordOffset) : record);
  Store32(b, locator + 16, 1);
  b.insert(b.end(), t.junkBeforeEnd, 0xA5);
  const size_t e = b.size();
  b.resize(e + 22);
  Store32(b, e, kEndOfCentralDirSignature);
  Store16(b, e + 8, 0xFFFF);
  Store16(b, e + 10, 0xFFFF);
  Store32(b, e + 12, 0xFFFFFFFF);
  Store32(b, e + 16, 0xFFFFFFFF);
  return b;
}

}  // namespace

// ---- Archives that read ----------------------------------------------------------------------

TEST_F(ZipArchiveRead, WrittenArchiveReadsBackItemByItem) {
  TCodePageOverride codePages("1252,850");
  Put("plain.txt", TextBytes(4000, 1));
  Put("noise.bin", RandomBytes(2000, 2));
  Put("empty", {});
  Put("café.txt", TextBytes(10, 3));
  Put("資料/報告.txt", TextBytes(600, 4));
  fs::create_directories(FSource / "folder");
  auto writer = CreateArchive(FZip, FSource, "secret");
  for (const char16_t* mask :
       {u"plain.txt", u"noise.bin", u"empty", u"café.txt", u"資料\\報告.txt"})
    writer->AddFiles(mask, 0);
  writer->AddFiles(u"folder", faDirectory);
  writer->Save();
  ASSERT_EQ(writer->Count(), 6);

  auto reader = OpenArchive(FZip, FSource, fmOpenRead);
  ASSERT_EQ(reader->Count(), 6);
  EXPECT_EQ(reader->Status(), asIdle);
  EXPECT_FALSE(reader->IsDirty());
  EXPECT_FALSE(reader->IsExecutable());
  EXPECT_EQ(reader->StubSize(), 0xFFFFFFFFu);
  EXPECT_EQ(reader->Info().FTotalEntries, 6);
  for (int i = 0; i < 6; ++i) {
    const TSvZipItem& w = *writer->Items(i);
    const TSvZipItem& r = *reader->Items(i);
    SCOPED_TRACE(U16ToUtf8(w.FileName()));
    EXPECT_EQ(r.FileName(), w.FileName());
    EXPECT_EQ(r.RawFileName(), w.RawFileName());
    EXPECT_EQ(r.Action(), aaNone);
    EXPECT_EQ(r.CRC32(), w.CRC32());
    EXPECT_EQ(r.CompressedSize(), w.CompressedSize());
    EXPECT_EQ(r.UncompressedSize(), w.UncompressedSize());
    EXPECT_EQ(r.GeneralPurposeBitFlag(), w.GeneralPurposeBitFlag());
    EXPECT_EQ(r.CompressionMethod(), w.CompressionMethod());
    EXPECT_EQ(r.RelativeOffset(), w.RelativeOffset());
    EXPECT_EQ(r.LastModFileTime(), w.LastModFileTime());
    EXPECT_EQ(r.ExternalFileAttributes(), w.ExternalFileAttributes());
    EXPECT_EQ(r.VersionNeededToExtract(), w.VersionNeededToExtract());
    EXPECT_EQ(r.IsDirectory(), w.IsDirectory());
  }
  EXPECT_EQ(reader->Items(5)->FileName(), u"folder/");
}

TEST_F(ZipArchiveRead, EmptyFileHasNoItems) {
  Load({});
  EXPECT_EQ(FArchive->Count(), 0);
  EXPECT_EQ(FArchive->Status(), asIdle);
}

TEST_F(ZipArchiveRead, ProgressCountsTheEntriesThenCompletes) {
  Put("a", {1});
  Put("b", {2});
  Put("c", {3});
  Put("d", {4});
  auto writer = CreateArchive(FZip, FSource);
  for (const char16_t* mask : {u"a", u"b", u"c", u"d"}) writer->AddFiles(mask, 0);
  writer->Save();
  writer.reset();
  TSvZipArchive reader(EnginePath(FZip), fmOpenRead);
  std::vector<int> progress;
  reader.OnArchiveProgress = [&](TObject*, uint8_t p, bool&) { progress.push_back(p); };
  reader.Load();
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100, 100}));

  TSvZipArchive aborted(EnginePath(FZip), fmOpenRead);
  aborted.OnArchiveProgress = [](TObject*, uint8_t p, bool& abort) { abort = p == 50; };
  EXPECT_THROW(aborted.Load(), ESvUserAbort);
  EXPECT_EQ(aborted.Status(), asInvalid);
  EXPECT_EQ(aborted.Count(), 2) << "entries read before the abort stay";
}

// Archives of other writers: Python with a Zip64 tail (forced by lowering its entry limit),
// Info-ZIP with an archive comment, which moves the end record away from the file's end.
TEST_F(ZipArchiveRead, ArchivesOfOtherArchivers) {
  struct TPeer {
    const char* name;
    const char* tool;
    const char* command;
  };
  const TPeer peers[] = {
      {"python-zip64", "python3",
       "python3 -c \"import zipfile\n"
       "zipfile.ZIP_FILECOUNT_LIMIT=1\n"
       "with zipfile.ZipFile('peer.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
       "  z.write('one.txt'); z.write('two.txt'); z.writestr('sub/','')\n\""},
      {"infozip-comment", "zip",
       "zip -q peer.zip one.txt two.txt && "
       "python3 -c \"print('c'*300)\" | zip -q -z peer.zip"},
  };
  Put("one.txt", TextBytes(2000, 1));
  Put("two.txt", TextBytes(20, 2));
  for (const TPeer& peer : peers) {
    SCOPED_TRACE(peer.name);
    if (!HaveTool(peer.tool) || !HaveTool("python3")) {
      std::fprintf(stderr, "note: %s skipped, %s not available\n", peer.name, peer.tool);
      continue;
    }
    fs::remove(FSource / "peer.zip");
    std::string out;
    ASSERT_EQ(RunCommand("cd '" + FSource.string() + "' && " + peer.command + " 2>&1", &out), 0)
        << out;
    auto archive = OpenArchive(FSource / "peer.zip", FSource, fmOpenRead);
    ASSERT_GE(archive->Count(), 2);
    EXPECT_EQ(archive->Items(0)->FileName(), u"one.txt");
    EXPECT_EQ(archive->Items(0)->UncompressedSize(), 2000);
    EXPECT_EQ(archive->Items(1)->FileName(), u"two.txt");
    EXPECT_EQ(archive->Items(1)->UncompressedSize(), 20);
    if (archive->Count() == 3) {
      EXPECT_TRUE(archive->Items(2)->IsDirectory());
    }
  }
}

class ZipArchiveReadExecutable : public ZipArchiveRead,
                                 public ::testing::WithParamInterface<std::string> {};

// The executable in front of an appended archive ends where the first local header begins.
TEST_P(ZipArchiveReadExecutable, StubSizeIsTheFirstLocalHeaderOffset) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
  std::vector<uint8_t> stub(40960, 0x90);
  std::copy(GetParam().begin(), GetParam().end(), stub.begin());
  WriteFile(FZip, stub);
  Put("x.txt", TextBytes(300, 1));
  Put("y.txt", TextBytes(300, 2));
  std::string out;
  ASSERT_EQ(RunCommand("cd '" + FSource.string() +
                           "' && python3 -c \"import zipfile,sys\n"
                           "with zipfile.ZipFile(sys.argv[1],'a') as z: z.write('x.txt'); "
                           "z.write('y.txt')\n\" '" +
                           FZip.string() + "' 2>&1",
                       &out),
            0)
      << out;
  auto archive = OpenArchive(FZip, FSource, fmOpenRead);
  EXPECT_TRUE(archive->IsExecutable());
  EXPECT_EQ(archive->StubSize(), 40960u);
  EXPECT_EQ(archive->Count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Headers, ZipArchiveReadExecutable,
                         ::testing::Values(std::string("MZ"), std::string("\x7F"
                                                                          "ELF")),
                         [](const auto& info) { return info.param == "MZ" ? "Mz" : "Elf"; });

TEST_F(ZipArchiveRead, Zip64TailWrittenByHandIsFollowed) {
  const std::vector<uint8_t> plain = WriteThree();
  const uint64_t directory = U32At(plain, plain.size() - 22 + 16);
  for (size_t junk : {size_t{0}, size_t{100}, size_t{4096 + 7}}) {
    SCOPED_TRACE(junk);
    Load(WithZip64Tail(plain, {3, directory, -1, junk}));
    EXPECT_EQ(FArchive->Count(), 3);
    EXPECT_EQ(FArchive->Info().FTotalEntries, 3);
    EXPECT_EQ(FArchive->Info().FDirectoryOffset, static_cast<int64_t>(directory));
  }
}

// ---- Damaged and hostile archives ------------------------------------------------------------

namespace {

enum class TError { ZipInvalid, ReadError, SpanningNotSupported };

struct TDamage {
  const char* name;
  std::function<std::vector<uint8_t>(std::vector<uint8_t>)> apply;
  TError error;
  int itemsLeft;  // entries read before the failure stay in the list
};

std::vector<uint8_t> SetEndCounts(std::vector<uint8_t> b, uint16_t count) {
  Store16(b, b.size() - 22 + 8, count);
  Store16(b, b.size() - 22 + 10, count);
  return b;
}

uint64_t DirectoryOf(const std::vector<uint8_t>& b) { return U32At(b, b.size() - 22 + 16); }

// Offset of the second central header.
size_t SecondCentralHeader(const std::vector<uint8_t>& b) {
  const size_t first = DirectoryOf(b);
  return first + 46 + U16At(b, first + 28) + U16At(b, first + 30) + U16At(b, first + 32);
}

const TDamage kDamages[] = {
    // The last disk of a spanned set whose directory starts on an earlier disk: only a reader
    // of spanned sets could get there.
    {"DirectoryOnAnEarlierDisk",
     [](auto b) {
       Store16(b, b.size() - 22 + 4, 1);
       return b;
     },
     TError::SpanningNotSupported, 0},
    {"NotAZip", [](std::vector<uint8_t>) { return TextBytes(5000); }, TError::ZipInvalid, 0},
    {"TooShortForAnEndRecord", [](std::vector<uint8_t>) { return std::vector<uint8_t>(21, 'P'); },
     TError::ZipInvalid, 0},
    {"MoreEntriesClaimedThanPresent", [](auto b) { return SetEndCounts(b, 5); }, TError::ZipInvalid,
     3},
    {"DirectoryOffsetBeyondTheFile",
     [](auto b) {
       Store32(b, b.size() - 22 + 16, static_cast<uint32_t>(b.size() + 10));
       return b;
     },
     TError::ZipInvalid, 0},
    {"CentralHeaderSignatureWrong",
     [](auto b) {
       b[SecondCentralHeader(b)] = 'Q';
       return b;
     },
     TError::ZipInvalid, 1},
    {"ExtraFieldRunsPastTheEnd",
     [](auto b) {
       Store16(b, SecondCentralHeader(b) + 30, 0xFFFF);
       return b;
     },
     TError::ReadError, 1},
    {"EscapedCountsWithoutLocator", [](auto b) { return SetEndCounts(b, 0xFFFF); },
     TError::ZipInvalid, 0},
    {"LocatorBeyondReach",
     [](auto b) {
       return WithZip64Tail(b, {3, DirectoryOf(b), -1, 70000});
     },
     TError::ZipInvalid, 0},
    {"LocatorPointsPastTheFile",
     [](auto b) {
       return WithZip64Tail(b, {3, DirectoryOf(b), int64_t{1} << 40});
     },
     TError::ZipInvalid, 0},
    {"LocatorPointsAtTheEndRecord",
     [](auto b) {
       return WithZip64Tail(b, {3, DirectoryOf(b), static_cast<int64_t>(b.size() + 54)});
     },
     TError::ZipInvalid, 0},
    {"LocatorPointsAtNoZip64Record",
     [](auto b) {
       return WithZip64Tail(b, {3, DirectoryOf(b), 0});
     },
     TError::ZipInvalid, 0},
    // After the last entry the reader meets the Zip64 record, whose count bytes stand where a
    // central header has its name and extra lengths: the extra field runs past the end.
    {"Zip64CountOfTwoToTheSixtyFour",
     [](auto b) {
       return WithZip64Tail(b, {~uint64_t{0}, DirectoryOf(b)});
     },
     TError::ReadError, 3},
    {"Zip64CountAboveTheSignedRange",
     [](auto b) {
       return WithZip64Tail(b, {uint64_t{1} << 63, DirectoryOf(b)});
     },
     TError::ReadError, 3},
    {"Zip64DirectoryOffsetNegative",
     [](auto b) {
       return WithZip64Tail(b, {3, uint64_t{1} << 63});
     },
     TError::ZipInvalid, 0},
};

void PrintTo(const TDamage& damage, std::ostream* os) { *os << damage.name; }

class ZipArchiveReadDamaged : public ZipArchiveRead,
                              public ::testing::WithParamInterface<TDamage> {};

}  // namespace

TEST_P(ZipArchiveReadDamaged, FailsCleanly) {
  const TDamage& d = GetParam();
  const std::vector<uint8_t> bytes = d.apply(WriteThree());
  switch (d.error) {
    case TError::ZipInvalid: EXPECT_THROW(Load(bytes), ESvZipInvalid); break;
    case TError::ReadError: EXPECT_THROW(Load(bytes), EReadError); break;
    case TError::SpanningNotSupported: EXPECT_THROW(Load(bytes), ESvSpanningNotSupported); break;
  }
  ASSERT_TRUE(FArchive);
  EXPECT_EQ(FArchive->Count(), d.itemsLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipArchiveReadDamaged, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipArchiveRead, NotAZipLeavesTheArchiveInvalid) {
  EXPECT_THROW(Load(TextBytes(100)), ESvZipInvalid);
  EXPECT_EQ(FArchive->Status(), asInvalid);
}

// A gigabyte file (sparse: it costs no disk) whose tail claims a Zip64 tail that is not there,
// or has no end record at all: both searches stop within their reach.
TEST_F(ZipArchiveRead, LargeFilesWithoutRecordsAreRejected) {
  constexpr off_t kSize = off_t{1} << 30;
  for (bool escapedEndRecord : {true, false}) {
    SCOPED_TRACE(escapedEndRecord ? "escaped end record" : "no end record");
    const int fd = ::open(FZip.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    if (escapedEndRecord) {
      std::vector<uint8_t> end(22, 0xFF);
      Store32(end, 0, kEndOfCentralDirSignature);
      Store16(end, 20, 0);
      ASSERT_EQ(::pwrite(fd, end.data(), end.size(), kSize - 22), 22);
    }
    ::close(fd);
    TSvZipArchive archive(EnginePath(FZip), fmOpenRead);
    EXPECT_THROW(archive.Load(), ESvZipInvalid);
  }
}

// Random damage anywhere in a small archive with a Zip64 tail: every outcome is a list or one
// of the engine's or platform's exceptions; the sanitizer build catches what a test cannot.
TEST_F(ZipArchiveRead, RandomDamageNeverEscapesTheErrorFamily) {
  const std::vector<uint8_t> plain = WriteThree();
  const std::vector<uint8_t> original = WithZip64Tail(plain, {3, DirectoryOf(plain)});
  std::mt19937 g(2024);
  for (int round = 0; round < 5000; ++round) {
    std::vector<uint8_t> b = original;
    const int hits = 1 + static_cast<int>(g() % 4);
    for (int h = 0; h < hits; ++h) {
      // Mostly in the directory and the tail, where the reader looks.
      const size_t from = g() % 4 ? DirectoryOf(plain) : 0;
      b[from + g() % (b.size() - from)] = static_cast<uint8_t>(g());
    }
    if (g() % 8 == 0) b.resize(g() % b.size());
    TMemoryStream stream;
    if (!b.empty()) stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    TSvZipArchive archive(&stream, u"damaged.zip");
    try {
      archive.Load();
    } catch (const Exception&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": " << e.what();
    }
  }
}
