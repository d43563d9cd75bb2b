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

// Names that would show like other names if an invisible character, a line separator or a
// backslash were shown as it is: "x\\x80y.txt" (a backslash in the name) used to read as a name
// holding the byte 0x80, "a\u200bb.txt" as "ab.txt".
TEST(List, NamesThatCouldPassForOthersAreEscaped) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  TempFolder dir;
  ASSERT_EQ(
      RunProgram("python3", {Oracle(), "damaged", "look-alike-names", dir.Path("n.zip")}).Status,
      0);
  const TRunResult r = RunSorvane({"list", dir.Path("n.zip")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, RunProgram("python3", {Oracle(), "listing", dir.Path("n.zip")}).Out);
  for (const char* shown : {"\ta\\u200bb.txt\n", "\tline\\u2028.txt\n", "\tpara\\u2029.txt\n",
                            "\tsoft\\u00adhyphen.txt\n", "\t\\ufeffbom.txt\n", "\tx\\\\x80y.txt\n",
                            "\tback\\\\slash\n"})
    EXPECT_NE(r.Out.find(shown), std::string::npos) << shown << "\n" << r.Out;
}

// A UTF-8 name holding bytes that are not UTF-8 shows them as \xNN, each its own: two such
// names used to show alike (U+FFFD for every byte).
TEST(List, BytesThatAreNotUtf8ShowAsThemselves) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  TempFolder dir;
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('x\\u00e9y', 'a')\n"
      "    z.writestr('x\\u00e8y', 'b')\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "data = data.replace(b'x\\xc3\\xa9y', b'x\\x80\\xffy').replace(b'x\\xc3\\xa8y', b'x\\x81\\xffy')\n"
      "open(sys.argv[1], 'wb').write(data)\n";
  ASSERT_EQ(RunProgram("python3", {"-c", script, dir.Path("b.zip")}).Status, 0);
  const TRunResult r = RunSorvane({"list", dir.Path("b.zip")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("\tx\\x80\\xffy\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\tx\\x81\\xffy\n"), std::string::npos) << r.Out;
}

// A comment made of end-record signatures makes one of them look like the end record of a
// split archive: the file is called damaged, not "Spanning not supported by this Archive type".
TEST(List, ACommentOfEndRecordSignaturesIsDamaged) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  TempFolder dir;
  ASSERT_EQ(
      RunProgram("python3", {Oracle(), "damaged", "signature-comment", dir.Path("s.zip")}).Status,
      0);
  const TRunResult r = RunSorvane({"list", dir.Path("s.zip")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Out.empty()) << r.Out;
  EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
  EXPECT_NE(r.Err.find(dir.Path("s.zip") + ": damaged"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("Spanning"), std::string::npos) << r.Err;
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
