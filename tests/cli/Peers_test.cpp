// Interoperability checks that take a moment, not minutes: archives written by Info-ZIP zip,
// 7-Zip, bsdtar and Python's zipfile are listed by `sorvane-zip list` exactly as Python's
// zipfile reads them, and every name form of ours read by unzip, 7-Zip, bsdtar and Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

// unzip and 7-Zip are given this password for plain archives too, so one command line serves both
// cases; an entry that is not encrypted has no use for it.
constexpr const char* kPassword = "Interop-Pa55word";

// Debian's unzip 6.0 refuses an entry that has both a data descriptor and a Unicode Path field
// 0x7075 ("overlapped components"), warns about 0x7075 in the central header alone, and garbles
// a UTF-8 name whose host byte is 0. Our entries carry no descriptor, 0x7075 in both headers
// and host 11 for UTF-8 names, so every name form, under both code-page pairs, encrypted or
// not, tests clean and lists right in unzip, and 7-Zip, bsdtar and Python read the same names.
struct TNameForms {
  // Goes to the writer through SORVANE_CODEPAGES. Its first character also picks the test's name
  // in the instantiation below.
  const char* codePages;
  const char* oem;                 // Python's metadata_encoding for code-page names
  std::vector<std::string> names;  // ASCII, in the code page(s), beyond the code pages (UTF-8)
};

// The bool says whether the archive is encrypted. It is a separate parameter, so each set of names
// runs both ways.
class NameForms : public ::testing::TestWithParam<std::tuple<TNameForms, bool>> {};

// Writes one archive, then hands it to each reader in turn. unzip is required and its absence
// skips the test; the other three are checked if they are installed.
TEST_P(NameForms, EveryReaderTakesTheNamesWithoutWorkarounds) {
  if (!FindTool({"unzip"})) GTEST_SKIP() << "unzip not available";
  const auto& [forms, encrypted] = GetParam();
  TempFolder dir;
  std::vector<std::string> expected;
  for (size_t i = 0; i < forms.names.size(); ++i) {
    // The length grows by one byte per name (2000, 2001, ...), so no two files of a set have the
    // same size.
    dir.File("src/" + forms.names[i], TextBytes(2000 + i, 5));
    expected.push_back("src/" + forms.names[i]);
  }
  // unzip prints names in archive order, so both lists are sorted before they are compared. The
  // expected list holds files alone: an entry for a folder such as src/ would make the comparison
  // fail, and so would a duplicate.
  std::sort(expected.begin(), expected.end());
  TRunOptions options;
  options.Env["SORVANE_CODEPAGES"] = forms.codePages;
  options.Env["SV_TEST_PW"] = kPassword;
  options.Folder = dir.Path();
  std::vector<std::string> create{"create", "q.zip", "src"};
  if (encrypted) {
    create.insert(create.end(), {"--password-env", "SV_TEST_PW"});
  } else {
    create.push_back("--no-password");
  }
  const TRunResult made = RunSorvane(create, options);
  ASSERT_EQ(made.Status, 0) << made.Err;
  const std::string archive = dir.Path("q.zip");

  // The expected names are UTF-8 literals, so the readers must run in a UTF-8 locale for their
  // output and extracted file names to match.
  TRunOptions utf8;
  utf8.Env["LC_ALL"] = "C.UTF-8";
  const TRunResult test = RunProgram("unzip", {"-t", "-P", kPassword, archive}, utf8);
  EXPECT_EQ(test.Status, 0) << test.Out << test.Err;
  // -Z1 prints bare names, one per line, with no header or totals, so the lines can be compared as
  // they are.
  const TRunResult list = RunProgram("unzip", {"-Z1", archive}, utf8);
  EXPECT_EQ(list.Status, 0) << list.Err;
  std::vector<std::string> listed = Lines(list.Out);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);

  if (const std::optional<std::string> seven = SevenZip()) {
    const TRunResult t = RunProgram(*seven, {"t", std::string("-p") + kPassword, archive}, utf8);
    EXPECT_NE(t.Out.find("Everything is Ok"), std::string::npos) << t.Out << t.Err;
    // Looks for the name as a substring of the listing, without its src/ prefix.
    for (const std::string& name : forms.names)
      EXPECT_NE(RunProgram(*seven, {"l", archive}, utf8).Out.find(name), std::string::npos) << name;
  }
  if (FindTool({"bsdtar"})) {
    // Each extracting reader gets its own folder, so files left by bsdtar cannot satisfy the
    // checks made for Python. These checks look at names; ManyItems compares contents.
    TempFolder out;
    std::vector<std::string> args{"-x", "-f", archive, "-C", out.Path()};
    if (encrypted) args.insert(args.end(), {"--passphrase", kPassword});
    const TRunResult x = RunProgram("bsdtar", args, utf8);
    EXPECT_EQ(x.Status, 0) << x.Err;
    for (const std::string& name : expected) EXPECT_TRUE(fs::exists(out.Path(name))) << name;
  }
  if (FindTool({"python3"})) {
    TempFolder out;
    const TRunResult x = RunProgram(
        "python3", {Oracle(), "extract", archive, out.Path(), encrypted ? kPassword : "", forms.oem});
    EXPECT_EQ(x.Status, 0) << x.Err;
    for (const std::string& name : expected) EXPECT_TRUE(fs::exists(out.Path(name))) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, NameForms,
    ::testing::Combine(
        ::testing::Values(TNameForms{"932,932", "cp932", {"plain.txt", "資料/報告.txt", "絵文字😀.txt"}},
                          TNameForms{"1252,850", "cp850",
                                     {"plain.txt", "Größe.txt", "€uro.txt", "日本語.txt"}},
                          // UTF-8 as the code page: every non-ASCII name is a flagged UTF-8 one.
                          TNameForms{"65001,65001", "", {"plain.txt", "請求書.pdf", "Größe.txt"}}),
        ::testing::Bool()),
    [](const auto& info) {
      const std::string pages = std::get<0>(info.param).codePages;
      return std::string(pages == "932,932"    ? "cp932"
                         : pages == "1252,850" ? "cp1252_850"
                                               : "cp65001") +
             (std::get<1>(info.param) ? "_encrypted" : "_plain");
    });

// Many items written on several threads, encrypted and not: every reader tests them clean and
// extracts exactly the files; without a password the archive is the one a single thread writes,
// byte for byte.
TEST(ManyItems, WrittenOnSeveralThreadsEveryReaderTakesThem) {
  TempFolder dir;
  for (int i = 0; i < 240; ++i) {
    const std::string folder = "src/d" + std::to_string(i % 6) + "/";
    const uint32_t seed = static_cast<uint32_t>(i);
    // Sizes run from 0 to below 9000 and wrap: i = 0 gives an empty file, i = 1 gives 97 random
    // bytes in d1, and i = 93 gives 9021 % 9000 = 21 bytes of text in d3.
    const size_t n = static_cast<size_t>(i * 97 % 9000);
    dir.File(folder + "f" + std::to_string(i) + ".txt",
             i % 5 == 1 ? RandomBytes(n, seed) : TextBytes(n, seed));
  }
  // Far larger than the other items, so the threads get work of very uneven length.
  dir.File("src/big.txt", TextBytes(1300000, 1));
  // Keyed by path below src, as are the maps of the extracted folders, which lets whole maps be
  // compared: a missing, extra or altered file fails.
  const std::map<std::string, std::string> files = FilesUnder(dir.Path("src"));
  TRunOptions options;
  options.Env["SV_TEST_PW"] = kPassword;
  options.Env["LC_ALL"] = "C.UTF-8";
  options.Folder = dir.Path();
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    std::vector<std::string> password{"--no-password"};
    if (encrypted) password = {"--password-env", "SV_TEST_PW"};
    for (const char* threads : {"1", "4"}) {
      // Both rounds use the names t1.zip and t4.zip, so the encrypted round needs --overwrite to
      // replace the plain archives. They lie beside src, not in it, and so do not become input.
      std::vector<std::string> create{"create", std::string("t") + threads + ".zip", "src",
                                      "--threads", threads, "--overwrite"};
      create.insert(create.end(), password.begin(), password.end());
      const TRunResult made = RunSorvane(create, options);
      ASSERT_EQ(made.Status, 0) << made.Err;
    }
    const std::string archive = dir.Path("t4.zip");
    if (!encrypted) {
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary archives.
      EXPECT_TRUE(ReadAll(archive) == ReadAll(dir.Path("t1.zip")));
    }

    if (FindTool({"unzip"})) {
      const TRunResult test = RunProgram("unzip", {"-t", "-P", kPassword, archive}, options);
      EXPECT_EQ(test.Status, 0) << test.Out << test.Err;
    }
    if (const std::optional<std::string> seven = SevenZip()) {
      const TRunResult t = RunProgram(*seven, {"t", std::string("-p") + kPassword, archive});
      EXPECT_NE(t.Out.find("Everything is Ok"), std::string::npos) << t.Out << t.Err;
    }
    if (FindTool({"bsdtar"})) {
      TempFolder out;
      std::vector<std::string> args{"-x", "-f", archive, "-C", out.Path()};
      if (encrypted) args.insert(args.end(), {"--passphrase", kPassword});
      const TRunResult x = RunProgram("bsdtar", args, options);
      EXPECT_EQ(x.Status, 0) << x.Err;
      EXPECT_TRUE(FilesUnder(out.Path("src")) == files) << "bsdtar extracted other files";
    }
    if (FindTool({"python3"})) {
      TempFolder out;
      // The names here are plain ASCII, which cp437 decodes unchanged, so the choice of code page
      // does not affect the result.
      const TRunResult x = RunProgram(
          "python3", {Oracle(), "extract", archive, out.Path(), encrypted ? kPassword : "", "cp437"});
      EXPECT_EQ(x.Status, 0) << x.Err;
      EXPECT_TRUE(FilesUnder(out.Path("src")) == files) << "Python extracted other files";
    }
  }
}

// ---- Archives written by the peers, listed by sorvane-zip --------------------------------------

class PeerArchives : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so the tests below need not look for
  // python3 themselves.
  void SetUp() override {
    if (!FindTool({"python3"})) GTEST_SKIP() << "python3 not available (it is the oracle)";
    dir.File("tree/a.txt", TextBytes(30000, 3));
    dir.File("tree/empty.txt", "");
    dir.Dir("tree/emptydir");
    dir.File("tree/sub/deeper/noise.bin", RandomBytes(20000, 5));
    dir.File("tree/日本語/名前.txt", "japanese name");
    dir.File("tree/Größe.txt", "western name");
  }

  // sorvane-zip's listing of `archive` against Python's reading of it.
  void ExpectListedLikePython(const std::string& archive) {
    // No password is passed even for encrypted archives: ZIP encryption of this kind covers the
    // contents, not the names and sizes in the headers. A failed ASSERT leaves this helper but not
    // the calling test, which goes on to its next archive.
    const TRunResult ours = RunSorvane({"list", archive});
    ASSERT_EQ(ours.Status, 0) << ours.Err;
    const TRunResult python = RunProgram("python3", {Oracle(), "listing", archive});
    ASSERT_EQ(python.Status, 0) << python.Err;
    EXPECT_EQ(ours.Out, python.Out);
    // Equal output could still mean that both sides misread a name in the same way, so one
    // Japanese and one Western name are also checked against literals.
    EXPECT_NE(ours.Out.find("名前.txt"), std::string::npos) << ours.Out;
    EXPECT_NE(ours.Out.find("Größe.txt"), std::string::npos) << ours.Out;
  }

  // Running in the folder lets the tools be given the relative path "tree", so stored names start
  // with tree/ and not with the temporary folder's path.
  TRunOptions InDir() const {
    TRunOptions options;
    options.Folder = dir.Path();
    options.Env["LC_ALL"] = "C.UTF-8";
    return options;
  }

  TempFolder dir;
};

TEST_F(PeerArchives, InfoZip) {
  if (!FindTool({"zip"})) GTEST_SKIP() << "zip (Info-ZIP) not available";
  ASSERT_EQ(RunProgram("zip", {"-r", "-q", "-P", "pw", "iz.zip", "tree"}, InDir()).Status, 0);
  ExpectListedLikePython(dir.Path("iz.zip"));
}

TEST_F(PeerArchives, SevenZip) {
  const std::optional<std::string> seven = SevenZip();
  if (!seven) GTEST_SKIP() << "7-Zip (7zz or 7z, Debian package 7zip) not available";
  // The first archive is encrypted; the second, with -mx=0, stores its items uncompressed.
  ASSERT_EQ(RunProgram(*seven, {"a", "-tzip", "-mem=ZipCrypto", "-ppw", "7z.zip", "tree"}, InDir())
                .Status,
            0);
  ExpectListedLikePython(dir.Path("7z.zip"));
  ASSERT_EQ(RunProgram(*seven, {"a", "-tzip", "-mx=0", "7s.zip", "tree"}, InDir()).Status, 0);
  ExpectListedLikePython(dir.Path("7s.zip"));
}

TEST_F(PeerArchives, Bsdtar) {
  if (!FindTool({"bsdtar"}))
    GTEST_SKIP() << "bsdtar (Debian package libarchive-tools) not available";
  ASSERT_EQ(RunProgram("bsdtar", {"--format", "zip", "-cf", "bt.zip", "tree"}, InDir()).Status, 0);
  ExpectListedLikePython(dir.Path("bt.zip"));
  ASSERT_EQ(RunProgram("bsdtar",
                       {"--format", "zip", "--options", "zip:encryption=zipcrypt", "--passphrase",
                        "pw", "-cf", "be.zip", "tree"},
                       InDir())
                .Status,
            0);
  ExpectListedLikePython(dir.Path("be.zip"));
}

TEST_F(PeerArchives, PythonWithEveryMethodZip64AndAComment) {
  // The archive comment follows the end record, so a reader cannot expect that record to be the
  // last bytes of the file. force_zip64 writes ZIP64 fields although 1000 bytes do not need them,
  // which tests that form without a huge file. The loop adds files alone, so emptydir gets no
  // entry.
  const TRunResult made = RunProgram(
      "python3",
      {"-c",
       "import zipfile,sys,os\n"
       "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
       "  z.comment=b'made by python'\n"
       "  for root,dirs,files in os.walk('tree'):\n"
       "    for i,f in enumerate(sorted(files)):\n"
       "      p=os.path.join(root,f)\n"
       "      m=[zipfile.ZIP_STORED,zipfile.ZIP_DEFLATED,zipfile.ZIP_BZIP2,zipfile.ZIP_LZMA][i%4]\n"
       "      z.write(p,p,compress_type=m)\n"
       "  with z.open('tree/zip64.txt','w',force_zip64=True) as w: w.write(b'z'*1000)\n",
       "py.zip"},
      InDir());
  ASSERT_EQ(made.Status, 0) << made.Err;
  ExpectListedLikePython(dir.Path("py.zip"));
}

}  // namespace
