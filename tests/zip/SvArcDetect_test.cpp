// Archive type detection: the extension table, the ZIP probes and the end-record search, on
// archives written by Python's zipfile (an independent writer) and on damaged files.
#include "zip/SvArcDetect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

// Gives each detection test a private folder and the means to fill it: PythonZip returns the bytes
// of a genuine archive, which a test wraps in a TBytesStream, often after damaging them, or stores
// through Write when the detector needs a path.
class ArchiveDetect : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keep test processes running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("sv-detect-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A ZIP archive written by Python's zipfile with one small member and the given comment.
  std::vector<uint8_t> PythonZip(int commentLength) {
    const fs::path out = dir_ / "py.zip";
    const std::string cmd = "python3 -c \"import zipfile,sys\n"
                            "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                            "  z.writestr('a.txt','hello')\n"
                            "  z.comment=b'c'*int(sys.argv[2])\" '" +
                            out.string() + "' " + std::to_string(commentLength);
    // EXPECT instead of ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a vector.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller hands its path to the detector.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    return Utf8ToU16(p.string());
  }

  fs::path dir_;
};

// A memory stream holding `bytes`, positioned at 0.
class TBytesStream : public TMemoryStream {
 public:
  explicit TBytesStream(const std::vector<uint8_t>& bytes) {
    // An empty vector may have a null data pointer, so nothing is written for it. Writing leaves
    // the position at the end, hence the return to 0 below.
    if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    SetPosition(0);
  }
};

// Only the last extension counts: "a.tar.gz" gives atGzip, while "a.tgz" gives atGzippedTar. A dot
// in a folder name is no extension, with either separator.
TEST(ArchiveTypeFromExtension, TableAndCase) {
  const struct {
    const char16_t* name;
    TSvArchiveType type;
  } cases[] = {
      {u"x.zip", atZip},           {u"X.ZIP", atZip},          {u"x.Zip", atZip},
      {u"lib.jar", atZip},         {u"setup.exe", atSelfExtZip}, {u"a.tar", atTar},
      {u"a.tar.gz", atGzip},       {u"a.tgz", atGzippedTar},   {u"a.cab", atCab},
      {u"a.bz2", atBzip2},         {u"a.tbz", atBzippedTar},   {u"noext", atUnknown},
      {u"dir.zip\\noext", atUnknown}, {u"dir.zip/noext", atUnknown}, {u"a.zip.txt", atUnknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ArchiveTypeFromExtension(c.name), c.type) << U16ToUtf8(c.name);
}

TEST_F(ArchiveDetect, FindsEndRecordWithCommentsOfAnyLength) {
  // 65535 is the largest length the record's 16-bit comment field can hold; the record then starts
  // 65557 bytes before the end.
  for (int comment : {0, 1, 100, 600, 5000, 65535}) {
    const std::vector<uint8_t> zip = PythonZip(comment);
    TBytesStream s(zip);
    // The end record has 22 fixed bytes and the comment follows it, so both are taken off the file
    // size.
    const int64_t expected = static_cast<int64_t>(zip.size()) - 22 - comment;
    EXPECT_EQ(FindEndOfCentralDirectory(s), expected) << "comment " << comment;
    // A successful search leaves the stream on the record, so ProbeZip below starts from there and
    // not from 0.
    EXPECT_EQ(s.Position(), expected);
    EXPECT_EQ(ProbeZip(s), atZip) << "comment " << comment;
  }
}

TEST_F(ArchiveDetect, DamagedAndForeignContentIsUnknown) {
  std::vector<uint8_t> zip = PythonZip(0);
  const std::vector<std::vector<uint8_t>> cases = {
      {},                                                    // empty
      {'P', 'K', 5, 6},                                      // shorter than a record
      std::vector<uint8_t>(100000, 0x50),                    // no record at all
      std::vector<uint8_t>(zip.begin(), zip.end() - 1),      // record cut short
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TBytesStream s(cases[i]);
    // Starting in the middle (2 for the four-byte case) shows that a failed probe restores the
    // caller's position instead of just rewinding to 0.
    s.SetPosition(static_cast<int64_t>(cases[i].size() / 2));
    const int64_t before = s.Position();
    EXPECT_EQ(ProbeZip(s), atUnknown) << "case " << i;
    EXPECT_EQ(s.Position(), before) << "case " << i;
    EXPECT_EQ(DetectStreamType(s), atUnknown) << "case " << i;
  }
}

TEST_F(ArchiveDetect, SpannedMarkersAndDiskNumbers) {
  std::vector<uint8_t> zip = PythonZip(0);
  {
    std::vector<uint8_t> spanned = zip;
    // Only the leading signature changes; the end record stays intact, so the marker at the start
    // must decide the type.
    spanned[0] = 'P', spanned[1] = 'K', spanned[2] = 7, spanned[3] = 8;
    TBytesStream s(spanned);
    EXPECT_EQ(ProbeZip(s), atSpannedZip);
  }
  {
    std::vector<uint8_t> disk1 = zip;
    // With no comment the record starts 22 bytes before the end, and the disk number is at offset
    // 4 within it. Here the leading signature stays that of an ordinary archive.
    disk1[disk1.size() - 22 + 4] = 1;  // number of this disk
    TBytesStream s(disk1);
    EXPECT_EQ(ProbeZip(s), atSpannedZip);
    EXPECT_EQ(ProbeSelfExtracting(s), atUnknown);
  }
}

TEST_F(ArchiveDetect, ExecutableWithAppendedArchive) {
  const std::vector<uint8_t> zip = PythonZip(0);
  for (const std::vector<uint8_t>& head :
       {std::vector<uint8_t>{'M', 'Z'}, std::vector<uint8_t>{0x7F, 'E', 'L', 'F'}}) {
    std::vector<uint8_t> exe = head;
    exe.resize(40960, 0);
    std::vector<uint8_t> withZip = exe;
    // The archive is appended as it is, so the offsets stored in it are 40960 too small for the
    // combined file; detection has to cope with that.
    withZip.insert(withZip.end(), zip.begin(), zip.end());
    TBytesStream a(withZip);
    EXPECT_EQ(ProbeSelfExtracting(a), atSelfExtZip);
    EXPECT_EQ(DetectStreamType(a), atSelfExtZip);
    TBytesStream b(exe);
    EXPECT_EQ(ProbeSelfExtracting(b), atUnknown);
  }
}

TEST_F(ArchiveDetect, TrailingGarbageBeyondTheLargestCommentIsNotSearched) {
  // A record whose comment would fit but lies further back than any real end record can
  // (a hostile or damaged file): the search stops instead of reading the whole file.
  std::vector<uint8_t> zip = PythonZip(0);
  std::vector<uint8_t> data = zip;
  // 200000 bytes is far more than the 65557 that a record with the largest comment can span.
  data.insert(data.end(), 200000, 0);
  TBytesStream s(data);
  EXPECT_EQ(FindEndOfCentralDirectory(s), -1);
  // Junk within the reach of a comment is still tolerated.
  std::vector<uint8_t> near = zip;
  // The record still declares an empty comment, so its length field does not account for these
  // 1000 bytes.
  near.insert(near.end(), 1000, 0);
  TBytesStream t(near);
  EXPECT_EQ(FindEndOfCentralDirectory(t), static_cast<int64_t>(zip.size()) - 22);
}

TEST_F(ArchiveDetect, FileNamesDecideFirstContentWins) {
  const std::vector<uint8_t> zip = PythonZip(0);
  EXPECT_EQ(DetectArchiveType(Write("real.dat", zip), atUnknown), atZip);
  EXPECT_EQ(DetectArchiveType(Write("real.zip", zip), atUnknown), atZip);
  EXPECT_EQ(DetectArchiveType(Write("empty.zip", {}), atUnknown), atZip);  // no probe at size 0
  // Content that is not a ZIP overrules the extension, unlike the empty file above.
  EXPECT_EQ(DetectArchiveType(Write("text.zip", {'h', 'i', '\n'}), atUnknown), atUnknown);
  // With no file to probe, the extension alone gives the answer.
  EXPECT_EQ(DetectArchiveType(Utf8ToU16((dir_ / "missing.zip").string()), atUnknown), atZip);
  EXPECT_EQ(DetectArchiveType(Utf8ToU16((dir_ / "missing.exe").string()), atUnknown),
            atSelfExtZip);
  EXPECT_EQ(DetectArchiveType(Utf8ToU16((dir_ / "missing").string()), atUnknown), atUnknown);
  // The extension stands for atGzippedTar, but the bytes are a ZIP: the result is neither of the
  // two.
  EXPECT_EQ(DetectArchiveType(Write("archive.tgz", zip), atUnknown), atUnknown);
}

}  // namespace
