// Interoperability with the common ZIP readers: archives written by `sorvane-zip create` (with
// and without a password, Japanese names under code pages 932/932 and Western names under
// 1252/850, empty files, empty and nested folders, a file large enough that the virtual memory
// streams spill to disk, incompressible data) must test clean and extract byte-exactly, with
// the right names, in Python's zipfile, 7-Zip, Info-ZIP unzip and bsdtar. A long test: Python
// decrypts the large file slowly.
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
  const char* codePages;           // SORVANE_CODEPAGES for the writer
  const char* oem;                 // code page of names without the UTF-8 flag, for the readers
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
      // The tree (its folder is the base) and one of its files listed on its own as well.
      std::vector<std::string> args{"create", "out.zip", "src", "src/noise.bin"};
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
  // No work-around: Debian's unzip 6.0 takes our names as they are (see Peers_test.cpp).
  TRunOptions utf8;
  utf8.Env["LC_ALL"] = "C.UTF-8";
  const TRunResult t = RunProgram("unzip", {"-t", "-q", "-P", kPassword, archive}, utf8);
  EXPECT_EQ(t.Status, 0) << t.Out << t.Err;
  const TRunResult x = RunProgram("unzip", {"-q", "-P", kPassword, "-d", out.Path(), archive}, utf8);
  ASSERT_EQ(x.Status, 0) << x.Out << x.Err;
  ExpectExtracted(out.Path());
}

TEST_P(Interop, BsdtarExtractsByteExactly) {
  if (!FindTool({"bsdtar"}))
    GTEST_SKIP() << "bsdtar (Debian package libarchive-tools) not available";
  std::vector<std::string> args{"-x", "-f", archive, "-C", out.Path()};
  if (GetParam().encrypted) args.insert(args.end(), {"--passphrase", kPassword});
  const TRunResult x = RunProgram("bsdtar", args);
  ASSERT_EQ(x.Status, 0) << x.Out << x.Err;
  ExpectExtracted(out.Path());
}

INSTANTIATE_TEST_SUITE_P(Variants, Interop, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
