// `sorvane-zip create` at a real terminal (a pseudo-terminal that a Python driver reads and
// replays on a model of the screen): the progress line fits the terminal's width, counting East
// Asian wide characters as two columns, and is redrawn in place; there is none when standard
// error is no terminal; a typed password is asked for twice and a mismatch is refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

struct TTerminalRun {
  int Status = -1;
  int Advances = -1;  // rows the cursor went down (line feeds and wraps)
  int Widest = -1;    // the rightmost column reached
  bool Escapes = true;
  std::string Stderr;  // with StderrOnPipe
  std::string Shown;   // what the terminal showed
};

struct TTerminalOptions {
  int Columns = 80;
  std::vector<std::string> Typed;  // one line at each password prompt
  bool StderrOnPipe = false;
  std::map<std::string, std::optional<std::string>> Env;
};

TTerminalRun OnTerminal(const std::vector<std::string>& args, const TTerminalOptions& options) {
  std::vector<std::string> all{std::string(SORVANE_SOURCE_DIR) + "/tests/cli/pty_run.py",
                               "--columns", std::to_string(options.Columns)};
  for (const std::string& line : options.Typed) all.insert(all.end(), {"--type", line});
  if (options.StderrOnPipe) all.push_back("--stderr-pipe");
  all.push_back("--");
  all.push_back(SorvaneBinary());
  all.insert(all.end(), args.begin(), args.end());
  TRunOptions run;
  run.Env = options.Env;
  const TRunResult r = RunProgram("python3", all, run);
  EXPECT_EQ(r.Status, 0) << r.Err;
  TTerminalRun result;
  std::map<std::string, long> fields;
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    const size_t end = r.Out.find('\n', at);
    if (end == std::string::npos) return result;
    const std::string line = r.Out.substr(at, end - at);
    fields[line.substr(0, line.find('='))] = std::stol(line.substr(line.find('=') + 1));
    at = end + 1;
  }
  result.Status = static_cast<int>(fields["status"]);
  result.Advances = static_cast<int>(fields["advances"]);
  result.Widest = static_cast<int>(fields["widest"]);
  result.Escapes = fields["escapes"] != 0;
  result.Stderr = r.Out.substr(at, static_cast<size_t>(fields["stderr"]));
  result.Shown = r.Out.substr(at + result.Stderr.size());
  return result;
}

// Six files of a megabyte, named in 40 bytes or more, in Latin letters, kanji and fullwidth
// forms: each is drawn many times while it is compressed.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i);
      for (const std::string& name :
           {"a-rather-long-file-name-of-more-than-forty-bytes-" + n + ".txt",
            "\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8_\xE5\xA3\xB2\xE4\xB8\x8A\xE3\x81\xA8\xE8\xB2"
            "\xBB\xE7\x94\xA8\xE3\x81\xAE\xE8\xA9\xB3\xE3\x81\x97\xE3\x81\x84\xE5\x88\x86\xE6"
            "\x9E\x90_" + n + ".txt",  // 報告書_売上と費用の詳しい分析_N.txt
            "\xEF\xBD\x86\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x97\xEF\xBD\x89\xEF\xBD"
            "\x84\xEF\xBD\x94\xEF\xBD\x88\xEF\xBC\xBF\xEF\xBD\x8E\xEF\xBD\x81\xEF\xBD\x8D\xEF"
            "\xBD\x85_" + n + ".txt"})  // ｆｕｌｌｗｉｄｔｈ＿ｎａｍｅ_N.txt
        dir.File("in/" + name, TextBytes(1u << 20, static_cast<uint32_t>(i)));
    }
  }
  TempFolder dir;
};

// A name of 40 bytes or more used to push the line past 80 columns, so that every redraw left
// a new line (607 lines for a job like this one).
TEST_F(Terminal, TheProgressLineFitsTheWidthAndIsRedrawnInPlace) {
  for (const int columns : {80, 50, 24}) {
    SCOPED_TRACE(columns);
    TempFolder out;
    TTerminalOptions options;
    options.Columns = columns;
    const TTerminalRun r =
        OnTerminal({"create", out.Path("out.zip"), dir.Path("in"), "--no-password"}, options);
    ASSERT_EQ(r.Status, 0) << r.Shown;
    EXPECT_EQ(r.Advances, 0) << r.Shown;
    EXPECT_LT(r.Widest, columns) << r.Shown;
    // Plain text only: a console without escape sequences shows no "[K".
    EXPECT_FALSE(r.Escapes) << r.Shown;
    EXPECT_GT(std::count(r.Shown.begin(), r.Shown.end(), '\r'), 6) << r.Shown;
    if (columns == 80) {
      EXPECT_NE(r.Shown.find("100%"), std::string::npos) << r.Shown;
      // Shortened in the middle: the start of the path and the end of the file's name.
      EXPECT_NE(r.Shown.find("...n-forty-bytes-1.txt"), std::string::npos) << r.Shown;
      EXPECT_NE(r.Shown.find("_1.txt"), std::string::npos) << r.Shown;
    }
    // The line is gone at the end: the last drawing is spaces between carriage returns.
    const size_t last = r.Shown.rfind('\r', r.Shown.size() - 2);
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(r.Shown.find_first_not_of(' ', last + 1), r.Shown.size() - 1) << r.Shown;
  }
}

TEST_F(Terminal, NoProgressLineWhenStandardErrorIsNoTerminal) {
  TTerminalOptions options;
  options.StderrOnPipe = true;
  const TTerminalRun r =
      OnTerminal({"create", dir.Path("out.zip"), dir.Path("in"), "--no-password"}, options);
  ASSERT_EQ(r.Status, 0) << r.Stderr;
  EXPECT_TRUE(r.Stderr.empty()) << r.Stderr;
  EXPECT_TRUE(r.Shown.empty()) << r.Shown;
}

// Typed without echo, the password is asked for a second time, as `zip -e` does; two that
// differ write nothing.
TEST(TerminalPassword, IsAskedForTwiceAndAMismatchIsRefused) {
  TempFolder dir;
  dir.File("a.txt", "alpha");
  const std::string password = "correct horse battery";
  {
    TTerminalOptions options;
    options.Typed = {password, password};
    const TTerminalRun r = OnTerminal(
        {"create", dir.Path("same.zip"), dir.Path("a.txt"), "--password-stdin"}, options);
    ASSERT_EQ(r.Status, 0) << r.Shown;
    EXPECT_NE(r.Shown.find("Password: "), std::string::npos) << r.Shown;
    EXPECT_NE(r.Shown.find("Verify password: "), std::string::npos) << r.Shown;
    EXPECT_EQ(r.Shown.find(password), std::string::npos) << r.Shown;
    const TRunResult py =
        RunProgram("python3", {"-c",
                               "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
                               "assert z.read('a.txt',pwd=sys.argv[2].encode())==b'alpha'",
                               dir.Path("same.zip"), password});
    EXPECT_EQ(py.Status, 0) << py.Err;
  }
  {
    TTerminalOptions options;
    options.Typed = {password, password + "!"};
    const TTerminalRun r = OnTerminal(
        {"create", dir.Path("differ.zip"), dir.Path("a.txt"), "--password-stdin"}, options);
    EXPECT_EQ(r.Status, 2) << r.Shown;
    EXPECT_NE(r.Shown.find("the two passwords typed differ"), std::string::npos) << r.Shown;
    EXPECT_FALSE(fs::exists(dir.Path("differ.zip")));
  }
}

}  // namespace
