// The program's arguments on Windows: the UTF-16 command line as the system splits it (names
// that the ANSI code page cannot hold included), a password blanked where other programs read
// the command line, and environment values as UTF-8. Checked in a child process started with
// the arguments in question.
#include "platform/HostEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "WinTestFolder.h"
#include "platform/Text.h"

namespace {

constexpr wchar_t kChildVariable[] = L"SORVANE_ARGUMENTS_CHILD";

// Run in a child process by the test below: writes its arguments, then blanks the secret of
// every password argument and writes the command line as others now read it.
TEST(WinHostEnvironmentChild, ReportsItsArguments) {
  const wchar_t* report = ::_wgetenv(kChildVariable);
  if (report == nullptr) GTEST_SKIP() << "runs as the child of ArgumentsAreTheUtf16CommandLine";
  std::vector<std::u16string> arguments = ProgramArguments(0, nullptr);
  std::string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    out += "arg:" + U16ToUtf8(arguments[i]) + "\n";
    if (arguments[i].starts_with(u"pwd=") || arguments[i].starts_with(u"PWD="))
      BlankProgramArgument(0, nullptr, i, 4);
  }
  out += "line:" + U16ToUtf8(win_test::U16(::GetCommandLineW())) + "\n";
  std::ofstream(report, std::ios::binary) << out;
}

TEST(WinHostEnvironment, ArgumentsAreTheUtf16CommandLineAndPasswordsAreBlanked) {
  win_test::TempFolder folder;
  const std::wstring report = folder.Path(L"report.txt");
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = std::wstring(L"\"") + self +
                         L"\" --gtest_filter=WinHostEnvironmentChild.* \"C:\\資料\\a b.txt\" "
                         L"pwd=s3cr3t-x \"PWD=two words\" Pwd=visible";
  ::SetEnvironmentVariableW(kChildVariable, report.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableW(kChildVariable, nullptr);
  ASSERT_TRUE(started);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);

  const std::string text = folder.Read(L"report.txt");
  EXPECT_NE(text.find("arg:C:\\資料\\a b.txt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("arg:pwd=s3cr3t-x\n"), std::string::npos) << text;
  EXPECT_NE(text.find("arg:PWD=two words\n"), std::string::npos) << text;
  const std::string line = text.substr(text.find("line:"));
  EXPECT_EQ(line.find("s3cr3t-x"), std::string::npos) << line;
  EXPECT_EQ(line.find("two words"), std::string::npos) << line;
  EXPECT_NE(line.find("pwd="), std::string::npos) << line;
  EXPECT_NE(line.find("Pwd=visible"), std::string::npos) << "not a password argument: " << line;
  EXPECT_NE(line.find("資料"), std::string::npos) << line;
}

TEST(WinHostEnvironment, EnvironmentValuesAreUtf8) {
  ::_wputenv_s(L"SORVANE_TEST_VALUE", L"パスワード");
  EXPECT_EQ(EnvironmentValue("SORVANE_TEST_VALUE"), std::optional<std::string>("パスワード"));
  ::_wputenv_s(L"SORVANE_TEST_VALUE", L"");
  EXPECT_EQ(EnvironmentValue("SORVANE_TEST_VALUE"), std::nullopt);
}

}  // namespace
