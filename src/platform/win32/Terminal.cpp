// Console queries and echo control through the console modes of the standard handles. While the
// echo is off, Ctrl-C, Ctrl-Break and the console's closing bring the saved mode back before the
// system's own handling ends the program as it would have anyway: the console keeps its modes
// after the program, and a shell must never be left without echo.
#include "platform/Terminal.h"

#include "platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/Stream.h"
#include "platform/Text.h"

namespace {

// One console at a time has its echo switched off; the handler, which the system runs on a
// thread of its own, reads these (set before it is installed, cleared after it is removed).
std::atomic<HANDLE> gEchoConsole{nullptr};
std::atomic<DWORD> gSavedMode{0};

BOOL WINAPI RestoreEcho(DWORD /*event*/) {
  if (const HANDLE console = gEchoConsole.load()) ::SetConsoleMode(console, gSavedMode.load());
  return FALSE;  // the next handler, finally the system's, ends the program
}

}  // namespace

bool IsTerminal(int fd) {
  DWORD mode;
  return ::GetConsoleMode(StandardHandle(fd), &mode) != 0;
}

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(StandardHandle(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WriteText(int fd, std::string_view utf8) {
  std::FILE* out = fd == 1 ? stdout : stderr;
  const HANDLE console = StandardHandle(fd);
  DWORD mode;
  if (!::GetConsoleMode(console, &mode)) {
    std::fwrite(utf8.data(), 1, utf8.size(), out);
    return;
  }
  // The console takes UTF-16 as it is: its output code page is neither read nor changed.
  std::fflush(out);
  const std::wstring text = win32::WideOf(Utf8ToU16(utf8));
  size_t done = 0;
  while (done < text.size()) {
    const auto part = static_cast<DWORD>(std::min<size_t>(text.size() - done, 8192));
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data() + done, part, &written, nullptr) || written == 0)
      return;
    done += written;
  }
}

TTypedLine ReadTerminalLine(int fd, size_t maxBytes) {
  // The console's line input hands over the whole line, its "\r\n" included, in UTF-16.
  const HANDLE console = StandardHandle(fd);
  std::wstring typed;
  wchar_t buffer[256];
  for (;;) {
    DWORD read = 0;
    if (!::ReadConsoleW(console, buffer, static_cast<DWORD>(std::size(buffer)), &read, nullptr) ||
        read == 0)
      break;
    typed.append(buffer, read);
    if (typed.back() == L'\n') break;
  }
  while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r')) typed.pop_back();
  TTypedLine line{TTypedLine::kRead, U16ToUtf8(win32::U16Of(typed))};
  ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
  ::SecureZeroMemory(buffer, sizeof buffer);
  if (line.Text.size() > maxBytes) return {TTypedLine::kTooLong, {}};
  return line;
}

TTerminalEchoOff::TTerminalEchoOff(int fd) : FFd(fd) {
  const HANDLE console = StandardHandle(fd);
  DWORD mode;
  if (gEchoConsole.load() != nullptr || !::GetConsoleMode(console, &mode)) return;
  FSavedLocalFlags = mode;
  gSavedMode = mode;
  gEchoConsole = console;
  ::SetConsoleCtrlHandler(RestoreEcho, TRUE);
  FActive = ::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  if (!FActive) {
    ::SetConsoleCtrlHandler(RestoreEcho, FALSE);
    gEchoConsole = nullptr;
  }
}

TTerminalEchoOff::~TTerminalEchoOff() {
  if (!FActive) return;
  ::SetConsoleMode(StandardHandle(FFd), FSavedLocalFlags);
  ::SetConsoleCtrlHandler(RestoreEcho, FALSE);
  gEchoConsole = nullptr;
}
