// Arguments and environment of a Windows program: the UTF-16 command line split as the system
// splits it (CommandLineToArgvW), _wgetenv, and a console switched to UTF-8 and to terminal
// control sequences.
#include "platform/HostEnvironment.h"

#include "platform/win32/Win32.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/Text.h"

namespace {

// The arguments as the command line held them at start (blanking changes the line later).
const std::vector<std::u16string>& StartArguments() {
  static const std::vector<std::u16string> arguments = [] {
    std::vector<std::u16string> list;
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (split == nullptr) return list;
    for (int i = 1; i < count; ++i) list.push_back(win32::U16Of(split[i]));
    ::LocalFree(split);
    return list;
  }();
  return arguments;
}

}  // namespace

std::vector<std::u16string> ProgramArguments(int, char**) { return StartArguments(); }

void BlankProgramArgument(int argc, char** argv, size_t index, size_t from) {
  const std::vector<std::u16string>& arguments = StartArguments();
  if (index >= arguments.size() || from >= arguments[index].size()) return;
  // The process's command line, as other processes read it, holds the argument's text as it
  // was typed, perhaps inside quotes: its part from `from` on is overwritten there with
  // spaces. (An argument typed with escaped quotes inside is not found and stays.)
  const std::wstring text = win32::WideOf(arguments[index]);
  wchar_t* line = ::GetCommandLineW();
  for (wchar_t* at = std::wcsstr(line, text.c_str()); at != nullptr;
       at = std::wcsstr(at + text.size(), text.c_str())) {
    for (size_t i = from; i < text.size(); ++i) at[i] = L' ';
  }
  // The runtime's ANSI copy as well.
  if (index + 1 < static_cast<size_t>(argc)) {
    for (char* p = argv[index + 1] + std::min(from, std::strlen(argv[index + 1])); *p; ++p) *p = '\0';
  }
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const wchar_t* value = ::_wgetenv(win32::WideOf(Utf8ToU16(name)).c_str());
  if (value == nullptr) return std::nullopt;
  return U16ToUtf8(win32::U16Of(value));
}

void UseUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  // The progress bar redraws its line with terminal control sequences.
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE console = ::GetStdHandle(which);
    DWORD mode = 0;
    if (::GetConsoleMode(console, &mode))
      ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}
