// Arguments and environment of a Windows program: the UTF-16 command line split as the system
// splits it (CommandLineToArgvW), _wgetenv, and the settings of Windows Error Reporting for the
// process.
#include "platform/HostEnvironment.h"

#include "platform/win32/Win32.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/Text.h"

// Windows Error Reporting's settings for this process (kernel32; werapi.h of mingw-w64 does not
// compile with WIN32_LEAN_AND_MEAN).
extern "C" __declspec(dllimport) HRESULT WINAPI WerSetFlags(DWORD flags);

namespace {

constexpr DWORD kWerNoHeap = 0x1;  // WER_FAULT_REPORTING_FLAG_NOHEAP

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

std::optional<std::string> TakeEnvironmentValue(const char* name) {
  const std::wstring wideName = win32::WideOf(Utf8ToU16(name));
  wchar_t* value = ::_wgetenv(wideName.c_str());
  if (value == nullptr) return std::nullopt;
  const std::wstring text = value;
  std::string taken = U16ToUtf8(win32::U16Of(text));
  // The runtime keeps the variable as "NAME=value" in a wide and a narrow table; removing it
  // frees those strings without clearing them, so their values are overwritten first.
  ::SecureZeroMemory(value, text.size() * sizeof(wchar_t));
  if (char* narrow = std::getenv(name))
    ::SecureZeroMemory(narrow, std::strlen(narrow));
  // The process's environment block: a value of the same length in its place first, so that
  // the block keeps no copy where the removal leaves its old end behind.
  ::SetEnvironmentVariableW(wideName.c_str(), std::wstring(text.size(), L'0').c_str());
  ::_wputenv((wideName + L"=").c_str());
  ::SetEnvironmentVariableW(wideName.c_str(), nullptr);
  return taken;
}

// The programs ask for no dump anywhere: no MiniDumpWriteDump, no exception filter of their own,
// no WER registration or error mode, and the runtime they link (msvcrt.dll) has no
// report-on-abort behaviour (_set_abort_behavior belongs to later runtimes). What Windows
// Error Reporting collects of a crash on its own is left without the heap.
void KeepProcessPrivate() { ::WerSetFlags(kWerNoHeap); }

void UseLeanThreads() {}
