// Names under a UTF-8 code page (Windows' "Beta: Use Unicode UTF-8", here SORVANE_CODEPAGES=
// 65001,65001): sorvane-zip flags them as UTF-8 (bit 11) in both headers, with a host byte other
// than 0 and no Unicode Path field 0x7075, so that Python's zipfile without metadata_encoding,
// Debian's unzip and bsdtar all show them right; names in code pages 932 and 850 keep their code
// page bytes with a 0x7075 field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

// One line per entry: name as zipfile decodes it (no metadata_encoding), bit 11 in the central
// and in the local header, the host byte, and whether 0x7075 is in the central and the local
// extra field.
constexpr const char* kHeaderDump = R"(import struct, sys, zipfile
def has(extra, tag):
    i = 0
    while i + 4 <= len(extra):
        t, size = struct.unpack_from('<HH', extra, i)
        if t == tag:
            return 1
        i += 4 + size
    return 0
with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[1], 'rb') as f:
    for info in z.infolist():
        f.seek(info.header_offset)
        local = f.read(30)
        flag, = struct.unpack_from('<H', local, 6)
        n, m = struct.unpack_from('<HH', local, 26)
        f.seek(n, 1)
        extra = f.read(m)
        print('%s\t%d\t%d\t%d\t%d\t%d' % (info.filename, info.flag_bits >> 11 & 1, flag >> 11 & 1,
                                          info.create_system, has(info.extra, 0x7075),
                                          has(extra, 0x7075)))
)";

struct TName {
  std::string name;
  bool utf8;  // UTF-8 flag and no 0x7075; otherwise code-page bytes (0x7075 when not ASCII)
};
struct TPairCase {
  const char* codePages;
  std::vector<TName> names;
};

void PrintTo(const TPairCase& c, std::ostream* os) { *os << c.codePages; }

class NamesUnderCodePages : public ::testing::TestWithParam<TPairCase> {};

TEST_P(NamesUnderCodePages, FlaggedAsUtf8ExactlyWhenWrittenInUtf8) {
  if (!FindTool({"python3"})) GTEST_SKIP() << "python3 not available (it is the oracle)";
  const TPairCase& c = GetParam();
  TempFolder dir;
  std::vector<std::string> expected;
  for (const TName& n : c.names) {
    dir.File("src/" + n.name, TextBytes(500, 9));
    expected.push_back("src/" + n.name);
  }
  std::sort(expected.begin(), expected.end());
  TRunOptions options;
  options.Env["SORVANE_CODEPAGES"] = c.codePages;
  options.Folder = dir.Path();
  const TRunResult made = RunSorvane({"create", "q.zip", "src", "--no-password"}, options);
  ASSERT_EQ(made.Status, 0) << made.Err;
  const std::string archive = dir.Path("q.zip");

  TRunOptions utf8;
  utf8.Env["LC_ALL"] = "C.UTF-8";
  utf8.Env["PYTHONIOENCODING"] = "utf-8";
  const TRunResult dump = RunProgram("python3", {"-c", kHeaderDump, archive}, utf8);
  ASSERT_EQ(dump.Status, 0) << dump.Err;
  const std::vector<std::string> lines = Lines(dump.Out);
  ASSERT_EQ(lines.size(), c.names.size()) << dump.Out;
  for (const TName& n : c.names) {
    const bool ascii = std::all_of(n.name.begin(), n.name.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    const std::string line = "src/" + n.name + "\t" + (n.utf8 ? "1\t1\t11\t0\t0" : "0\t0\t0\t") +
                             (n.utf8  ? ""
                              : ascii ? "0\t0"
                                      : "1\t1");
    if (n.utf8 || ascii) {
      // zipfile decodes the name itself: it must be right without any help.
      EXPECT_TRUE(std::find(lines.begin(), lines.end(), line) != lines.end())
          << "expected " << line << " in\n"
          << dump.Out;
    } else {
      // A code-page name: zipfile shows it in code page 437; only the flags are checked.
      const std::string flags = line.substr(line.find('\t'));
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) {
                                return l.size() > flags.size() &&
                                       l.compare(l.size() - flags.size(), flags.size(), flags) == 0;
                              }),
                1)
          << n.name << ": expected " << flags << " in\n"
          << dump.Out;
    }
  }

  if (FindTool({"unzip"})) {
    const TRunResult list = RunProgram("unzip", {"-l", archive}, utf8);
    EXPECT_EQ(list.Status, 0) << list.Out << list.Err;  // no warning either
    for (const std::string& name : expected)
      EXPECT_NE(list.Out.find(" " + name + "\n"), std::string::npos) << name << " in\n" << list.Out;
  }
  if (FindTool({"bsdtar"})) {
    const TRunResult list = RunProgram("bsdtar", {"-tf", archive}, utf8);
    EXPECT_EQ(list.Status, 0) << list.Err;
    std::vector<std::string> listed = Lines(list.Out);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamesUnderCodePages,
    ::testing::Values(
        TPairCase{"65001,65001",
                  {{"請求書.pdf", true},
                   {"資料/報告.txt", true},
                   {"Größe.txt", true},
                   {"plain.txt", false}}},
        TPairCase{"932,932", {{"請求書.pdf", false}, {"plain.txt", false}, {"Größe.txt", true}}},
        TPairCase{"1252,850", {{"Größe.txt", false}, {"請求書.pdf", true}, {"plain.txt", false}}}),
    [](const auto& info) {
      std::string name = std::string("cp") + info.param.codePages;
      std::replace(name.begin(), name.end(), ',', '_');
      return name;
    });

}  // namespace
