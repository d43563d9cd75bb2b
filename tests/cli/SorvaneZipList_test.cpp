// `sorvane-zip list`: the listing format against Python's zipfile, names made safe for a
// terminal (C0 and C1 controls, direction overrides), and one line on standard error with
// status 1 for files that are missing, empty, not archives, or damaged or hostile (every count
// and length checked against the file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

const std::string& Oracle() {
  static const std::string path = std::string(SORVANE_SOURCE_DIR) + "/tests/cli/zip_oracle.py";
  return path;
}

bool HavePython() { return FindTool({"python3"}).has_value(); }

TEST(List, MissingFolderAndNonArchiveFailWithOneLine) {
  TempFolder dir;
  dir.File("text.zip", "not an archive at all");
  dir.File("text.dat", "not an archive either");
  dir.Dir("folder.zip");
  for (const char* name : {"missing.zip", "folder.zip", "text.zip", "text.dat"}) {
    const TRunResult r = RunSorvane({"list", dir.Path(name)});
    EXPECT_EQ(r.Status, 1) << name;
    EXPECT_TRUE(r.Out.empty()) << name;
    EXPECT_EQ(Lines(r.Err).size(), 1u) << name << ": " << r.Err;
    EXPECT_NE(r.Err.find(name), std::string::npos) << r.Err;
  }
  EXPECT_NE(RunSorvane({"list", dir.Path("missing.zip")}).Err.find("no such file"),
            std::string::npos);
  EXPECT_NE(
      RunSorvane({"list", dir.Path("text.zip")}).Err.find("damaged, or not a ZIP archive"),
      std::string::npos);
}

// A file of 0 bytes has no end record: it is not an archive, and says so.
TEST(List, EmptyFileIsNotAnArchive) {
  TempFolder dir;
  dir.File("empty.zip");
  const TRunResult r = RunSorvane({"list", dir.Path("empty.zip")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Out.empty());
  EXPECT_NE(r.Err.find("the file is empty; it is not a ZIP archive"), std::string::npos) << r.Err;
}

TEST(List, MatchesPythonAndShowsControlCharactersEscaped) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  TempFolder dir;
  ASSERT_EQ(
      RunProgram("python3", {Oracle(), "damaged", "control-characters", dir.Path("c.zip")}).Status,
      0);
  const TRunResult r = RunSorvane({"list", dir.Path("c.zip")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, RunProgram("python3", {Oracle(), "listing", dir.Path("c.zip")}).Out);
  EXPECT_NE(r.Out.find("line\\x0abreak\\x1b[31m.txt"), std::string::npos) << r.Out;
  // C1 controls (a lone CSI among them) and the direction overrides are escaped as well, so
  // "\u202etxt.exe" cannot show as "exe.txt".
  EXPECT_NE(r.Out.find("c1\\x85\\x9b31m-\\u202etxt.exe\\u2066"), std::string::npos) << r.Out;
}

class ListDamaged : public ::testing::TestWithParam<const char*> {};

TEST_P(ListDamaged, FailsWithOneLineAndNoListing) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  TempFolder dir;
  const std::string file = dir.Path("damaged.zip");
  ASSERT_EQ(RunProgram("python3", {Oracle(), "damaged", GetParam(), file}).Status, 0);
  const TRunResult r = RunSorvane({"list", file});
  EXPECT_EQ(r.Status, 1) << r.Out;
  EXPECT_TRUE(r.Out.empty()) << r.Out;
  EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
  if (std::string(GetParam()) == "truncated") {
    EXPECT_NE(r.Err.find("damaged, or not a ZIP archive"), std::string::npos) << r.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListDamaged,
                         ::testing::Values("truncated", "directory-beyond-end",
                                           "more-entries-than-directory", "name-beyond-end",
                                           "extra-beyond-end", "zip64-escape-without-locator",
                                           "zip64-huge-count", "zip64-record-beyond-end"));

// Large files that are mostly holes: the reader must give up after reading a bounded tail,
// never walk the whole file (the benchmark driver times these; here they must simply fail).
class ListHugeSparse : public ::testing::Test {
 protected:
  static constexpr off_t kSize = off_t{1} << 30;

  std::string Sparse(const std::string& name, const std::string& tail) {
    const std::string path = dir.Path(name);
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, kSize), 0);
    if (!tail.empty()) {
      EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize - static_cast<off_t>(tail.size())),
                static_cast<ssize_t>(tail.size()));
    }
    ::close(fd);
    return path;
  }

  TempFolder dir;
};

TEST_F(ListHugeSparse, WithoutEndRecordIsNotAnArchive) {
  const TRunResult r = RunSorvane({"list", Sparse("holes.zip", "")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("damaged, or not a ZIP archive"), std::string::npos) << r.Err;
}

TEST_F(ListHugeSparse, WithZip64EscapesAndNoLocatorIsInvalid) {
  // An end record of disk 0 whose count and offset fields hold the Zip64 escape values.
  const unsigned char end[22] = {0x50, 0x4B, 0x05, 0x06, 0,    0,    0,    0,    0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0};
  const TRunResult r = RunSorvane(
      {"list", Sparse("escapes.zip", std::string(reinterpret_cast<const char*>(end), 22))});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
}

}  // namespace
