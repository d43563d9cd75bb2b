// `sorvane-zip create --encryption aes256`: WinZip AES-256 archives that 7-Zip and bsdtar
// extract byte-exactly, with the password's UTF-8 bytes (any character, whatever the code
// page), on one thread and on several, a large file among small ones; `list` marks them; the
// option's refusals; and the warning that stored entries give the traditional cipher known
// plaintext.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

// What 7-Zip (x) or bsdtar extracts from `archive` with `password` into `into`; its status.
int Extract(const std::string& tool, const std::string& archive, const std::string& password,
            const std::string& into) {
  fs::create_directories(into);
  const bool sevenZip = tool.find("7z") != std::string::npos;
  const std::vector<std::string> args =
      sevenZip ? std::vector<std::string>{"x", "-y", "-p" + password, "-o" + into, archive}
               : std::vector<std::string>{"-x", "-f", archive, "-C", into, "--passphrase",
                                          password};
  return RunProgram(tool, args).Status;
}

class Aes : public ::testing::Test {
 protected:
  Aes() {
    Dir.File("in/small.txt", "small text\n");
    Dir.File("in/empty.txt", "");
    Dir.File("in/text.log", TextBytes(300000, 1));
    Dir.File("in/noise.bin", RandomBytes(120000, 2));
    Dir.File("in/big.bin", TextBytes(3u << 20, 3) + RandomBytes(1u << 20, 4));
  }
  TRunResult Create(const std::string& archive, const std::string& password,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"create", archive, Dir.Path("in"), "--password-env",
                                     "SV_TEST_PW", "--encryption", "aes256"};
    args.insert(args.end(), extra.begin(), extra.end());
    TRunOptions options;
    options.Env["SV_TEST_PW"] = password;
    options.Env["SORVANE_CODEPAGES"] = "1252,850";  // a code page without the CJK characters
    return RunSorvane(args, options);
  }

  TempFolder Dir;
};

TEST_F(Aes, PeersExtractEveryEntryByteExactly) {
  const auto sevenZip = SevenZip();
  const auto bsdtar = FindTool({"bsdtar"});
  if (!sevenZip && !bsdtar) GTEST_SKIP() << "neither 7-Zip nor bsdtar available";
  // Characters the code page does not have: AES takes the UTF-8 form.
  const std::string password = "秘密 päss-wörd 2027";
  for (const char* threads : {"1", "4"}) {
    const std::string archive = Dir.Path(std::string("aes") + threads + ".zip");
    const TRunResult r = Create(archive, password, {"--threads", threads});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const TRunResult listed = RunSorvane({"list", archive});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    for (const std::string& line : Lines(listed.Out))
      EXPECT_NE(line.find("/aes256\t"), std::string::npos) << line;
    for (const auto& tool : {sevenZip, bsdtar}) {
      if (!tool) continue;
      const std::string into = Dir.Path(std::string("out-") + threads + "-" +
                                        fs::path(*tool).filename().string());
      ASSERT_EQ(Extract(*tool, archive, password, into), 0) << *tool;
      EXPECT_EQ(FilesUnder(into + "/in"), FilesUnder(Dir.Path("in"))) << *tool;
      // A wrong password opens nothing.
      EXPECT_NE(Extract(*tool, archive, "wrong", into + "-wrong"), 0) << *tool;
    }
  }
}

TEST_F(Aes, RefusalsAndWarnings) {
  // AES needs a password.
  const TRunResult none = RunSorvane(
      {"create", Dir.Path("x.zip"), Dir.Path("in"), "--no-password", "--encryption", "aes256"});
  EXPECT_EQ(none.Status, 2) << none.Err;
  EXPECT_NE(none.Err.find("--encryption aes256 needs a password"), std::string::npos) << none.Err;
  const TRunResult unknown = RunSorvane(
      {"create", Dir.Path("x.zip"), Dir.Path("in"), "--no-password", "--encryption", "rot13"});
  EXPECT_EQ(unknown.Status, 2) << unknown.Err;
  EXPECT_FALSE(fs::exists(Dir.Path("x.zip")));

  // Stored entries under the traditional cipher: the user's choice, with a warning; none with
  // AES, where known plaintext does not help.
  TRunOptions options;
  options.Env["SV_TEST_PW"] = "correct horse battery";
  const TRunResult stored = RunSorvane({"create", Dir.Path("s.zip"), Dir.Path("in/small.txt"),
                                        "--password-env", "SV_TEST_PW", "--method", "stored"},
                                       options);
  EXPECT_EQ(stored.Status, 0) << stored.Err;
  EXPECT_NE(stored.Err.find("known-plaintext attack"), std::string::npos) << stored.Err;
  const TRunResult storedAes = Create(Dir.Path("sa.zip"), "correct horse battery",
                                      {"--method", "stored"});
  EXPECT_EQ(storedAes.Status, 0) << storedAes.Err;
  EXPECT_EQ(storedAes.Err.find("known-plaintext"), std::string::npos) << storedAes.Err;
}

}  // namespace
