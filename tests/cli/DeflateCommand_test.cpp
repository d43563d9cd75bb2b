// `sorvane-zip deflate`: every level's output inflates to the input with Python's zlib, equals
// what the encoder gives with that ZIP deflation option's settings, and reads pipes as well as
// files; bad levels and failed writes end with a message and a non-zero status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives the built program through the shell and checks its output in two independent ways: Python
// must inflate it to the input, and LibraryDeflate must produce the same bytes in this process.
// Each test works in its own folder, where input, output and messages are files that the command
// lines join by redirection. Run hands back the exit status, which is 0 for success, 1 for a
// failed write and 2 for a usage error.
const std::string kProgram = SORVANE_BINARY_DIR "/src/cli/sorvane-zip";
// Window bits of -15 tell zlib to expect a bare Deflate stream without header or checksum.
const std::string kInflate =
    "python3 -c 'import zlib,sys; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(), "
    "-15))'";

class DeflateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() /
          ("sv_cli_deflate_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The result goes into shell commands unquoted, so names must hold no blanks or shell
  // characters.
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // std::system gives a wait status, not an exit code. For a pipeline the shell reports the last
  // command's status.
  static int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static void WriteFile(const std::string& path, const Bytes& data) {
    // The temporary stream closes at the end of this statement, so the data is in the file before
    // a command reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
  }
  static Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::string ReadText(const std::string& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
  }

  fs::path dir;
};

// Text-like lines with incompressible stretches, so that every block type occurs.
Bytes SampleInput() {
  // The fixed seed gives the same input on each run, which keeps failures repeatable.
  std::mt19937 rng(7);
  const char* words[] = {"archive ", "password ", "deflate ", "folder ", "zip ", "\n", "block "};
  Bytes b;
  while (b.size() < 400000) {
    // About one round in fifty adds 20000 random bytes, so the result can pass 400000 by up to one
    // such stretch and a word.
    if (rng() % 50 == 0) {
      for (int i = 0; i < 20000; ++i) b.push_back(static_cast<uint8_t>(rng()));
    }
    for (const char* p = words[rng() % 7]; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
  }
  return b;
}

Bytes LibraryDeflate(const Bytes& aInput, char aPreset) {
  TMemoryStream src;
  src.WriteBuffer(aInput.data(), static_cast<int64_t>(aInput.size()));
  // Writing left the position at the end; without the rewind the encoder would find nothing to
  // read.
  src.SetPosition(0);
  TMemoryStream dst;
  TSvDeflateHelper h;
  h.ApplyPreset(aPreset);
  Deflate(&src, &dst, &h);
  return Bytes(dst.Memory(), dst.Memory() + dst.Size());
}

// Pairs the command-line name of a level with the encoder's preset letter; both must mean the same
// settings or the byte comparison fails.
struct Level {
  const char* name;
  char preset;
};
const Level kLevels[] = {
    {"normal", 'n'}, {"maximum", 'x'}, {"fast", 'f'}, {"superfast", 's'}, {"stored", '0'}};

TEST_F(DeflateCommand, EveryLevelInflatesWithPythonAndMatchesTheEncoder) {
  const Bytes input = SampleInput();
  WriteFile(Path("in"), input);
  for (const Level& level : kLevels) {
    const std::string out = Path(std::string("out.") + level.name);
    ASSERT_EQ(Run(kProgram + " deflate --level " + level.name + " < " + Path("in") + " > " + out),
              0)
        << level.name;
    ASSERT_EQ(Run(kInflate + " < " + out + " > " + Path("back")), 0) << level.name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both buffers.
    EXPECT_TRUE(ReadFile(Path("back")) == input) << level.name;
    EXPECT_TRUE(ReadFile(out) == LibraryDeflate(input, level.preset)) << level.name;
  }
}

TEST_F(DeflateCommand, ReadsPipesAndDefaultsToNormal) {
  const Bytes input = SampleInput();
  WriteFile(Path("in"), input);
  // The program stands last in the pipeline, so the status checked is its own and not that of cat.
  ASSERT_EQ(Run("cat " + Path("in") + " | " + kProgram + " deflate > " + Path("piped")), 0);
  EXPECT_TRUE(ReadFile(Path("piped")) == LibraryDeflate(input, 'n'));
  ASSERT_EQ(Run(kInflate + " < " + Path("piped") + " > " + Path("back")), 0);
  EXPECT_TRUE(ReadFile(Path("back")) == input);
}

TEST_F(DeflateCommand, EmptyInputGivesAValidStreamForEveryLevel) {
  WriteFile(Path("empty"), {});
  for (const Level& level : kLevels) {
    // This uses the --level=name form; the test above passes the name as a separate argument.
    ASSERT_EQ(Run(kProgram + " deflate --level=" + level.name + " < " + Path("empty") + " > " +
                  Path("out")),
              0);
    // Python's zlib rejects zero bytes as an incomplete stream, so the program must write an end
    // marker even for empty input.
    ASSERT_EQ(Run(kInflate + " < " + Path("out") + " > " + Path("back")), 0) << level.name;
    EXPECT_TRUE(ReadFile(Path("back")).empty()) << level.name;
  }
}

TEST_F(DeflateCommand, UsageErrorsAndWriteFailures) {
  EXPECT_EQ(Run(kProgram + " deflate --level fastest < /dev/null > /dev/null 2> " + Path("err")),
            2);
  EXPECT_NE(ReadText(Path("err")).find("unknown level 'fastest'"), std::string::npos);
  EXPECT_EQ(Run(kProgram + " deflate --quick < /dev/null > /dev/null 2> " + Path("err")), 2);
  WriteFile(Path("in"), SampleInput());
  // Writes to /dev/full fail as on a full disk. Not every system has it, so the check is
  // conditional.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(Run(kProgram + " deflate < " + Path("in") + " > /dev/full 2> " + Path("err")), 1);
    EXPECT_NE(ReadText(Path("err")).find("sorvane-zip: deflate: "), std::string::npos);
  }
}

}  // namespace
