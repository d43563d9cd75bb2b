// Terminal queries and echo control through termios.
#include "platform/Terminal.h"

#include <termios.h>
#include <unistd.h>

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

TTerminalEchoOff::TTerminalEchoOff(int fd) : FFd(fd) {
  struct termios t;
  if (!IsTerminal(fd) || ::tcgetattr(fd, &t) != 0) return;
  FSavedLocalFlags = t.c_lflag;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  FActive = ::tcsetattr(fd, TCSAFLUSH, &t) == 0;
}

TTerminalEchoOff::~TTerminalEchoOff() {
  struct termios t;
  if (!FActive || ::tcgetattr(FFd, &t) != 0) return;
  t.c_lflag = static_cast<tcflag_t>(FSavedLocalFlags);
  ::tcsetattr(FFd, TCSAFLUSH, &t);
}
