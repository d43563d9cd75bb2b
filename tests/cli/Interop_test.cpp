// Interoperability with the common ZIP readers and writers. Archives written by
// `sorvane-zip create` (with and without a password, Japanese names under code pages 932/932
// and Western names under 1252/850, empty files, empty and nested folders, a file large enough
// that the virtual memory streams spill to disk, incompressible data) must test clean and
// extract byte-exactly, with the right names, in Python's zipfile, 7-Zip, Info-ZIP unzip and
// bsdtar; archives written by those tools must be listed by `sorvane-zip list` exactly as
// Python's zipfile reads them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

constexpr const char* kPassword = "Interop-Pa55word";
constexpr size_t kBigFileSize = 12u << 20;  // its deflated form alone is over 8 MiB
constexpr size_t kChunk = 256u << 10;

const std::string& Oracle() {
  static const std::string path = std::string(SORVANE_SOURCE_DIR) + "/tests/cli/zip_oracle.py";
  return path;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

std::string TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"archive ", "deflate ", "folder ", "header ", "zip ",
                                       "item\n",   "page ",    "swap ",   "cipher ", "name "};
  std::mt19937 g(seed);
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) s += kWords[g() % 10];
  s.resize(n);
  return s;
}

// Three parts noise to one part text, so the file deflates to more than 8 MiB.
std::string MixedBytes(size_t n) {
  std::string s;
  s.reserve(n);
  for (uint32_t i = 0; s.size() < n; ++i)
    s += (i % 4 == 3) ? TextBytes(kChunk, i) : RandomBytes(kChunk, i);
  s.resize(n);
  return s;
}

struct TVariant {
  const char* label;
  const char* codePages;  // SORVANE_CODEPAGES for the writer
  const char* oem;        // code page of names without the UTF-8 flag, for the readers
  std::vector<std::string> names;  // files with names of that script (UTF-8)
  std::string emptyFolder;
  bool encrypted;
};

void PrintTo(const TVariant& v, std::ostream* os) { *os << v.label; }

std::vector<TVariant> Variants() {
  const std::vector<std::string> japanese = {"資料/報告書.txt", "資料/第二章/図表１.txt",
                                             "ファイル名.txt"};
  const std::vector<std::string> western = {"Café/naïve résumé.txt", "Größe.txt",
                                            "Ærø/øre/Ñandú.txt"};
  return {
      {"japanese_password", "932,932", "cp932", japanese, "資料/空のフォルダ", true},
      {"japanese_plain", "932,932", "cp932", japanese, "資料/空のフォルダ", false},
      {"western_password", "1252,850", "cp850", western, "Café/vide", true},
      {"western_plain", "1252,850", "cp850", western, "Café/vide", false},
  };
}

// Every variant's source tree and archive, written once for all readers.
struct TWritten {
  std::string tree;     // the folder that was archived ("src" inside it is listed)
  std::string archive;  // the archive written by sorvane-zip
  TRunResult create;
};

class Interop : public ::testing::TestWithParam<TVariant> {
 public:
  static void SetUpTestSuite() {
    shared = std::make_unique<TempFolder>();
    for (const TVariant& v : Variants()) {
      const std::string root = shared->Path(v.label);
      shared->File(std::string(v.label) + "/src/docs/readme.txt", TextBytes(40000, 1));
      shared->File(std::string(v.label) + "/src/docs/empty.txt", "");
      shared->Dir(std::string(v.label) + "/src/docs/emptydir");
      shared->File(std::string(v.label) + "/src/docs/n1/n2/n3/deep.txt", "deep");
      shared->File(std::string(v.label) + "/src/big.bin", MixedBytes(kBigFileSize));
      shared->File(std::string(v.label) + "/src/noise.bin", RandomBytes(300000, 7));
      for (size_t i = 0; i < v.names.size(); ++i)
        shared->File(std::string(v.label) + "/src/" + v.names[i], TextBytes(1000 + i, 9));
      shared->Dir(std::string(v.label) + "/src/" + v.emptyFolder);

      TWritten w;
      w.tree = root;
      w.archive = root + "/out.zip";
      TRunOptions options;
      options.Env["SORVANE_CODEPAGES"] = v.codePages;
      options.Env["SV_TEST_PW"] = kPassword;
      options.Folder = root;
      // A plain file first (its folder is the base), then the whole tree.
      std::vector<std::string> args{"create", "out.zip", "src/noise.bin", "src"};
      if (v.encrypted) {
        args.insert(args.end(), {"--password-env", "SV_TEST_PW"});
      } else {
        args.push_back("--no-password");
      }
      w.create = RunSorvane(args, options);
      written[v.label] = w;
    }
  }
  static void TearDownTestSuite() {
    written.clear();
    shared.reset();
  }

 protected:
  void SetUp() override {
    const TWritten& w = written.at(GetParam().label);
    ASSERT_EQ(w.create.Status, 0) << w.create.Err;
    archive = w.archive;
    expected = FilesUnder(w.tree + "/src");
  }

  // Checks that `folder` holds exactly the archived files, byte for byte, under "src/".
  void ExpectExtracted(const std::string& folder) {
    ASSERT_TRUE(fs::is_directory(folder + "/src")) << folder;
    const std::map<std::string, std::string> got = FilesUnder(folder + "/src");
    for (const auto& [name, content] : expected) {
      const auto it = got.find(name);
      if (it == got.end()) {
        ADD_FAILURE() << "missing: " << name;
      } else {
        EXPECT_TRUE(it->second == content) << "different bytes: " << name;
      }
    }
    for (const auto& [name, content] : got)
      EXPECT_TRUE(expected.count(name)) << "unexpected: " << name;
  }

  static inline std::unique_ptr<TempFolder> shared;
  static inline std::map<std::string, TWritten> written;
  std::string archive;
  std::map<std::string, std::string> expected;
  TempFolder out;
};

TEST_P(Interop, SorvaneListsEveryFileWithItsName) {
  const TRunResult r = RunSorvane({"list", archive});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  EXPECT_EQ(lines.size(), expected.size());
  for (const std::string& line : lines) {
    const std::string name = line.substr(line.rfind('\t') + 1);
    EXPECT_TRUE(name.compare(0, 4, "src/") == 0 && expected.count(name.substr(4))) << line;
    const unsigned flag = std::stoul(line.substr(line.rfind('\t') - 4, 4), nullptr, 16);
    EXPECT_EQ((flag & 1) != 0, GetParam().encrypted) << line;
  }
}

TEST_P(Interop, PythonZipfileExtractsByteExactly) {
  if (!FindTool({"python3"})) GTEST_SKIP() << "python3 not available";
  const TRunResult r =
      RunProgram("python3", {Oracle(), "extract", archive, out.Path(),
                             GetParam().encrypted ? kPassword : "", GetParam().oem});
  ASSERT_EQ(r.Status, 0) << r.Err;
  ExpectExtracted(out.Path());
}

TEST_P(Interop, SevenZipTestsCleanAndExtractsByteExactly) {
  const std::optional<std::string> seven = SevenZip();
  if (!seven) GTEST_SKIP() << "7-Zip (7zz or 7z, Debian package 7zip) not available";
  std::vector<std::string> password;
  if (GetParam().encrypted) password.push_back(std::string("-p") + kPassword);
  std::vector<std::string> test{"t"};
  test.insert(test.end(), password.begin(), password.end());
  test.push_back(archive);
  const TRunResult t = RunProgram(*seven, test);
  EXPECT_EQ(t.Status, 0) << t.Out << t.Err;
  EXPECT_NE(t.Out.find("Everything is Ok"), std::string::npos) << t.Out;

  std::vector<std::string> extract{"x", "-y", "-o" + out.Path()};
  extract.insert(extract.end(), password.begin(), password.end());
  extract.push_back(archive);
  const TRunResult x = RunProgram(*seven, extract);
  ASSERT_EQ(x.Status, 0) << x.Out << x.Err;
  ExpectExtracted(out.Path());
}

TEST_P(Interop, InfoZipUnzipTestsCleanAndExtractsByteExactly) {
  if (!FindTool({"unzip"})) GTEST_SKIP() << "unzip not available";
  // Encrypted entries with non-ASCII names carry a data descriptor and a Unicode Path field,
  // which Debian's unzip 6.0 rejects (see UnzipRejectsDescriptorWithUnicodePath): read those
  // with -UU, which takes the code-page name and converts it from the OEM code page with -O.
  std::vector<std::string> common{"-P", kPassword};
  if (GetParam().encrypted) common.insert(common.end(), {"-UU", "-O", GetParam().oem});
  std::vector<std::string> test{"-t", "-q"};
  test.insert(test.end(), common.begin(), common.end());
  test.push_back(archive);
  const TRunResult t = RunProgram("unzip", test);
  EXPECT_EQ(t.Status, 0) << t.Out << t.Err;

  std::vector<std::string> extract{"-q", "-d", out.Path()};
  extract.insert(extract.end(), common.begin(), common.end());
  extract.push_back(archive);
  const TRunResult x = RunProgram("unzip", extract);
  ASSERT_EQ(x.Status, 0) << x.Out << x.Err;
  ExpectExtracted(out.Path());
}

TEST_P(Interop, BsdtarExtractsByteExactly) {
  if (!FindTool({"bsdtar"})) GTEST_SKIP() << "bsdtar (Debian package libarchive-tools) not available";
  std::vector<std::string> args{"-x", "-f", archive, "-C", out.Path()};
  if (GetParam().encrypted) args.insert(args.end(), {"--passphrase", kPassword});
  const TRunResult x = RunProgram("bsdtar", args);
  ASSERT_EQ(x.Status, 0) << x.Out << x.Err;
  ExpectExtracted(out.Path());
}

INSTANTIATE_TEST_SUITE_P(Variants, Interop, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return std::string(info.param.label); });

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
  if (!FindTool({"bsdtar"})) GTEST_SKIP() << "bsdtar (Debian package libarchive-tools) not available";
  ASSERT_EQ(RunProgram("bsdtar", {"--format", "zip", "-cf", "bt.zip", "tree"}, InDir()).Status, 0);
  ExpectListedLikePython(dir.Path("bt.zip"));
  ASSERT_EQ(RunProgram("bsdtar", {"--format", "zip", "--options", "zip:encryption=zipcrypt",
                                  "--passphrase", "pw", "-cf", "be.zip", "tree"},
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
