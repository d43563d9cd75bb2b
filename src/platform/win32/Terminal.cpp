// Console queries and echo control through the console modes of the standard handles. While the
// echo is off, Ctrl-C, Ctrl-Break and the console's closing bring the saved mode back before the
// system's own handling ends the program as it would have anyway: the console keeps its modes
// after the program, and a shell must never be left without echo.
#include "platform/Terminal.h"

#include "platform/win32/Win32.h"

#include <atomic>

#include "platform/Stream.h"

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
