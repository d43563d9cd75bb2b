// Terminal queries and echo control through termios. While the echo is off, an interrupt
// (Ctrl-C), a quit, a hang-up or a termination brings the terminal's settings back before the
// signal ends the program as it would have anyway: a shell must never be left without echo.
#include "platform/Terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace {

constexpr int kRestoringSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// One terminal at a time has its echo switched off; the handler reads these (set before the
// handlers are installed, cleared after they are removed).
volatile sig_atomic_t gEchoFd = -1;
struct termios gSavedSettings;
struct sigaction gPreviousActions[std::size(kRestoringSignals)];

void RestoreAndRaise(int signal) {
  if (gEchoFd >= 0) ::tcsetattr(gEchoFd, TCSANOW, &gSavedSettings);
  for (size_t i = 0; i < std::size(kRestoringSignals); ++i) {
    if (kRestoringSignals[i] == signal) ::sigaction(signal, &gPreviousActions[i], nullptr);
  }
  ::raise(signal);
}

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalColumns(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WriteText(int fd, std::string_view utf8) {
  std::FILE* out = fd == 1 ? stdout : stderr;
  std::fwrite(utf8.data(), 1, utf8.size(), out);
}

TTypedLine ReadTerminalLine(int fd, size_t maxBytes) {
  // Byte by byte, so that nothing after the line is taken from the terminal; the rest of a line
  // too long is read all the same, so that the shell does not get it as a command.
  TTypedLine line;
  for (;;) {
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (line.Status == TTypedLine::kTooLong) continue;
    if (line.Text.size() == maxBytes) {
      line = {TTypedLine::kTooLong, {}};
      continue;
    }
    line.Text.push_back(c);
  }
  if (!line.Text.empty() && line.Text.back() == '\r') line.Text.pop_back();
  return line;
}

TTerminalEchoOff::TTerminalEchoOff(int fd) : FFd(fd) {
  struct termios t;
  if (!IsTerminal(fd) || gEchoFd >= 0 || ::tcgetattr(fd, &t) != 0) return;
  FSavedLocalFlags = t.c_lflag;
  gSavedSettings = t;
  gEchoFd = fd;
  struct sigaction action {};
  action.sa_handler = RestoreAndRaise;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kRestoringSignals); ++i)
    ::sigaction(kRestoringSignals[i], &action, &gPreviousActions[i]);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  FActive = ::tcsetattr(fd, TCSAFLUSH, &t) == 0;
  if (!FActive) {
    for (size_t i = 0; i < std::size(kRestoringSignals); ++i)
      ::sigaction(kRestoringSignals[i], &gPreviousActions[i], nullptr);
    gEchoFd = -1;
  }
}

TTerminalEchoOff::~TTerminalEchoOff() {
  if (!FActive) return;
  struct termios t;
  if (::tcgetattr(FFd, &t) == 0) {
    t.c_lflag = static_cast<tcflag_t>(FSavedLocalFlags);
    ::tcsetattr(FFd, TCSAFLUSH, &t);
  }
  for (size_t i = 0; i < std::size(kRestoringSignals); ++i)
    ::sigaction(kRestoringSignals[i], &gPreviousActions[i], nullptr);
  gEchoFd = -1;
}
