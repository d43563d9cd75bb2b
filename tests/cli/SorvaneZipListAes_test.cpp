// `sorvane-zip list` of WinZip AES entries that 7-Zip wrote: the method column names the method
// of the data and the cipher ("8/aes256"); every other column is the one Python's zipfile
// reads, and entries of the traditional cipher beside them keep their plain method number.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

// A line of the listing without its first column.
std::string AfterMethod(const std::string& line) { return line.substr(line.find('\t')); }
std::string Method(const std::string& line) { return line.substr(0, line.find('\t')); }

}  // namespace

TEST(ListAes, AesEntriesShowTheirRealMethodAndTheCipher) {
  const std::optional<std::string> sevenZip = SevenZip();
  if (!sevenZip) GTEST_SKIP() << "7-Zip not available";
  if (!FindTool({"python3"})) GTEST_SKIP() << "python3 not available";
  TempFolder dir;
  dir.File("text.txt", TextBytes(50000, 1));
  dir.File("noise.bin", RandomBytes(3000, 2));
  dir.File("plain.txt", TextBytes(4000, 3));
  dir.File("small.txt", TextBytes(9000, 4));
  TRunOptions here;
  here.Folder = dir.Path();
  // One archive, entry by entry: 7-Zip chooses the cipher per call.
  const std::vector<std::vector<std::string>> adds = {
      {"-mem=AES256", "text.txt"},
      {"-mem=AES256", "-mx0", "noise.bin"},
      {"-mem=ZipCrypto", "plain.txt"},
      {"-mem=AES128", "small.txt"},
  };
  for (const std::vector<std::string>& add : adds) {
    std::vector<std::string> args = {"a", "-tzip", "-pp4ss", "arc.zip"};
    args.insert(args.end() - 1, add.begin(), add.end() - 1);
    args.push_back(add.back());
    const TRunResult r = RunProgram(*sevenZip, args, here);
    ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  }

  const TRunResult ours = RunSorvane({"list", dir.Path("arc.zip")});
  ASSERT_EQ(ours.Status, 0) << ours.Err;
  const TRunResult python = RunProgram("python3", {Oracle(), "listing", dir.Path("arc.zip")});
  ASSERT_EQ(python.Status, 0) << python.Err;
  const std::vector<std::string> lines = Lines(ours.Out), expected = Lines(python.Out);
  ASSERT_EQ(lines.size(), 4u) << ours.Out;
  ASSERT_EQ(expected.size(), 4u) << python.Out;
  // 7-Zip keeps its entries in name order.
  const std::map<std::string, std::string> methods = {{"noise.bin", "0/aes256"},
                                                      {"plain.txt", "8"},
                                                      {"small.txt", "8/aes128"},
                                                      {"text.txt", "8/aes256"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = lines[i].substr(lines[i].rfind('\t') + 1);
    ASSERT_TRUE(methods.count(name)) << lines[i];
    EXPECT_EQ(Method(lines[i]), methods.at(name)) << lines[i];
    EXPECT_EQ(AfterMethod(lines[i]), AfterMethod(expected[i]));
    // The method field itself holds 99 for the AES entries.
    EXPECT_EQ(Method(expected[i]), name == "plain.txt" ? "8" : "99");
  }
}
