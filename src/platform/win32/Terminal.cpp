// Console queries and echo control through the console modes of the standard handles.
#include "platform/Terminal.h"

#include "platform/win32/Win32.h"

#include "platform/Stream.h"

bool IsTerminal(int fd) {
  DWORD mode;
  return ::GetConsoleMode(StandardHandle(fd), &mode) != 0;
}

TTerminalEchoOff::TTerminalEchoOff(int fd) : FFd(fd) {
  DWORD mode;
  if (!::GetConsoleMode(StandardHandle(fd), &mode)) return;
  FSavedLocalFlags = mode;
  FActive = ::SetConsoleMode(StandardHandle(fd), mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

TTerminalEchoOff::~TTerminalEchoOff() {
  if (FActive) ::SetConsoleMode(StandardHandle(FFd), FSavedLocalFlags);
}
