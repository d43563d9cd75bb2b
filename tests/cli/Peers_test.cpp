// Interoperability checks that take a moment, not minutes: archives written by Info-ZIP zip,
// 7-Zip, bsdtar and Python's zipfile are listed by `sorvane-zip list` exactly as Python's
// zipfile reads them, and the one known quirk of Debian's unzip with our archives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

constexpr const char* kPassword = "Interop-Pa55word";

// Debian's unzip 6.0 refuses an entry that has both a data descriptor (flag bit 3, which every
// encrypted entry of ours has) and a valid Unicode Path field 0x7075 (which every non-ASCII
// code-page name has), calling it "overlapped components (possible zip bomb)". The archive is
// correct: 7-Zip, bsdtar and Python read it, and unzip itself reads it with -UU.
TEST(InteropQuirk, UnzipRejectsDescriptorWithUnicodePath) {
  if (!FindTool({"unzip"})) GTEST_SKIP() << "unzip not available";
  TempFolder dir;
  dir.File("src/Größe.txt", "content");
  TRunOptions options;
  options.Env["SORVANE_CODEPAGES"] = "1252,850";
  options.Env["SV_TEST_PW"] = kPassword;
  options.Folder = dir.Path();
  ASSERT_EQ(RunSorvane({"create", "q.zip", "src", "--password-env", "SV_TEST_PW"}, options).Status,
            0);
  const TRunResult plain = RunProgram("unzip", {"-t", "-P", kPassword, dir.Path("q.zip")});
  EXPECT_NE(plain.Status, 0);
  EXPECT_NE((plain.Out + plain.Err).find("overlapped components"), std::string::npos)
      << plain.Out << plain.Err;
  const TRunResult uu = RunProgram("unzip", {"-t", "-UU", "-P", kPassword, dir.Path("q.zip")});
  EXPECT_EQ(uu.Status, 0) << uu.Out << uu.Err;
}

// ---- Archives written by the peers, listed by sorvane-zip --------------------------------------

class PeerArchives : public ::testing::Test {
 protected:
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
    const TRunResult ours = RunSorvane({"list", archive});
    ASSERT_EQ(ours.Status, 0) << ours.Err;
    const TRunResult python = RunProgram("python3", {Oracle(), "listing", archive});
    ASSERT_EQ(python.Status, 0) << python.Err;
    EXPECT_EQ(ours.Out, python.Out);
    EXPECT_NE(ours.Out.find("名前.txt"), std::string::npos) << ours.Out;
    EXPECT_NE(ours.Out.find("Größe.txt"), std::string::npos) << ours.Out;
  }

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
