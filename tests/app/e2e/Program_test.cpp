// The program itself, started as a file manager starts it: items and "pwd=" on the command
// line. It blanks the password in its own argument memory and presses nothing by itself; its
// test build, which presses "圧縮", writes the archive, ends by itself, and the archive opens
// with independent readers. Under Xvfb, the password stays on the clipboard after the window is
// gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "../ChildProcess.h"
#include "../TempFolder.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kProgram[] = SORVANE_PROGRAM;
constexpr char kAutoPressProgram[] = SORVANE_AUTOPRESS_PROGRAM;
constexpr char kPassword[] = "k7q2m9x4p1z8";
constexpr char kMessage6[] =
    "sorvane-test: message [] パスワードをコピーしました、貼付けて保管してください。";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder with nested content, a Japanese name and a file large enough to take a moment.
void FillSample(const TTempFolder& folder) {
  folder.File("送付/報告書.txt", "報告の本文\n");
  folder.File("send/readme.txt", "hello\n");
  folder.File("send/deep/er/data.bin", std::string(300000, 'x') + "tail");
}

TEST(Program, BlanksThePasswordInItsArgumentMemory) {
  TTempFolder folder;
  TChildProcess program(kProgram, {"pwd=" + std::string(kPassword)}, {"QT_QPA_PLATFORM=offscreen"},
                        folder.Path("log.txt"));
  const std::string cmdline = "/proc/" + std::to_string(program.Pid()) + "/cmdline";
  std::string seen;
  for (int i = 0; i < 500; ++i) {
    seen = ReadFile(cmdline);
    if (seen.find("pwd=") != std::string::npos && seen.find(kPassword) == std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_THAT(seen, HasSubstr("pwd="));
  EXPECT_THAT(seen, Not(HasSubstr(kPassword)));
  EXPECT_FALSE(program.Wait(0ms)) << "started without items, the program stays open";
  program.Terminate();
  EXPECT_TRUE(program.Wait(10s));
}

TEST(Program, ManualAndSendToEntriesLieInTheProgramsFolder) {
  const auto folder = std::filesystem::path(kProgram).parent_path();
  EXPECT_EQ(ReadFile((folder / "Sorvane解説.pdf").string()).substr(0, 5), "%PDF-");
  for (const char* entry :
       {"Sorvaneで圧縮", "sorvane.nemo_action", "sorvane-servicemenu.desktop"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / "sendto" / entry)) << entry;
  }
}

// The hook that presses "圧縮" and answers Yes to every question lives in the test build only:
// the program users run knows no variable that turns it on, and a window started with items,
// a password and the variable the hook once obeyed waits for its user.
TEST(Program, TheProgramUsersRunPressesNothingByItself) {
  const std::string binary = ReadFile(kProgram);
  ASSERT_FALSE(binary.empty());
  for (const char* trace : {"SORVANE_TEST_AUTOPRESS", "sorvane-test: message"}) {
    EXPECT_EQ(binary.find(trace), std::string::npos) << trace;
  }
  TTempFolder folder;
  FillSample(folder);
  TChildProcess program(kProgram, {folder.Path("send"), "pwd=" + std::string(kPassword)},
                        {"QT_QPA_PLATFORM=offscreen", "SORVANE_TEST_AUTOPRESS=1"},
                        folder.Path("log.txt"), "/");
  EXPECT_FALSE(program.Wait(3s)) << "the program ended by itself\n" << program.Output();
  EXPECT_FALSE(std::filesystem::exists(folder.Path("send.zip")));
  program.Terminate();
  EXPECT_TRUE(program.Wait(10s));
}

TEST(Program, TheTestBuildWritesTheArchiveOfAFolderAndEndsItself) {
  TTempFolder folder;
  FillSample(folder);
  // Started from another working directory, as a file manager would.
  TChildProcess program(kAutoPressProgram,
                        {folder.Path("send"), "pwd=" + std::string(kPassword)},
                        {"QT_QPA_PLATFORM=offscreen"}, folder.Path("log.txt"), "/");
  const auto status = program.Wait(120s);
  ASSERT_TRUE(status) << "the program did not end\n" << program.Output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.Output();
  EXPECT_THAT(program.Output(), HasSubstr(kMessage6));

  const std::string archive = folder.Path("send.zip");
  ASSERT_TRUE(std::filesystem::exists(archive));
  const auto [pythonStatus, listing] = RunShell(
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
      "    d = z.read(i, pwd=sys.argv[2].encode())\n"
      "    print(i.filename, i.flag_bits & 1, len(d), d[:5].decode())\n' '" +
      archive + "' '" + kPassword + "'");
  EXPECT_EQ(pythonStatus, 0) << listing;
  EXPECT_EQ(listing,
            "send/deep/er/data.bin 1 300004 xxxxx\n"
            "send/readme.txt 1 6 hello\n");
  if (HaveTool("7zz")) {
    const auto [status7z, output7z] =
        RunShell("7zz t -p'" + std::string(kPassword) + "' '" + archive + "'");
    EXPECT_EQ(status7z, 0) << output7z;
  }
  if (HaveTool("unzip")) {
    const auto [statusUnzip, outputUnzip] =
        RunShell("unzip -t -P '" + std::string(kPassword) + "' '" + archive + "'");
    EXPECT_EQ(statusUnzip, 0) << outputUnzip;
  }
}

TEST(Program, ThePasswordOutlivesTheWindowOnTheClipboard) {
  if (!HaveTool("xvfb-run") || !HaveTool("xclip")) {
    GTEST_SKIP() << "needs xvfb-run and xclip";
  }
  TTempFolder folder;
  FillSample(folder);
  // Inside one X server: run the program, wait for its end of window, read the clipboard and
  // its targets, copy something else, and see the background process end.
  const std::string script =
      "'" + std::string(kAutoPressProgram) + "' '" + folder.Path("送付") +
      "' pwd=" + kPassword + " 2>'" + folder.Path("log.txt") +
      "' & pid=$!\n"
      "for i in $(seq 200); do grep -q 'message \\[\\]' '" +
      folder.Path("log.txt") +
      "' && break; sleep 0.1; done\n"
      "sleep 1\n"
      "kill -0 $pid && echo alive-after-job\n"
      "echo \"clipboard=$(xclip -selection clipboard -o)\"\n"
      "xclip -selection clipboard -t TARGETS -o | grep -x x-kde-passwordManagerHint\n"
      "echo other | xclip -selection clipboard -i\n"
      "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
      "kill -0 $pid 2>/dev/null && echo still-running || echo ended\n";
  std::ofstream(folder.Path("run.sh")) << script;
  const auto [status, output] =
      RunShell("xvfb-run -a -s '-screen 0 1024x768x24' sh '" + folder.Path("run.sh") + "'");
  EXPECT_EQ(status, 0) << output;
  EXPECT_THAT(output, HasSubstr("alive-after-job"));
  EXPECT_THAT(output, HasSubstr(std::string("clipboard=") + kPassword));
  EXPECT_THAT(output, HasSubstr("x-kde-passwordManagerHint"));
  EXPECT_THAT(output, HasSubstr("ended"));
  EXPECT_TRUE(std::filesystem::exists(folder.Path("送付.zip")));
}

}  // namespace
