// The terminal behind a standard stream: whether there is one and how wide it is (for progress
// display), text written to it and lines read from it as UTF-8 whatever the console's code
// pages, and switching off its echo while a secret is typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True when `fd` (0, 1, 2, ...) is a terminal.
bool IsTerminal(int fd);

// The width in columns of the terminal on `fd`; 0 when it is none or does not tell.
int TerminalColumns(int fd);

// Writes UTF-8 text to standard output (1) or standard error (2), after what the C streams of
// that number hold. A Windows console gets it through its wide-character output, so its code
// pages stay as the user set them; everything else (POSIX terminals, files, pipes) gets the
// bytes.
void WriteText(int fd, std::string_view utf8);

// One line typed at the terminal on `fd`, without its line end, as UTF-8: POSIX reads the bytes
// the terminal sends, Windows the console's wide-character input (whatever its code page).
struct TTypedLine {
  enum TStatus {
    kRead,     // Text holds the line (it may be empty); also a last line without a line end
    kTooLong,  // the line has more than the given number of bytes
  };
  TStatus Status = kRead;
  std::string Text;
};
TTypedLine ReadTerminalLine(int fd, size_t maxBytes);

// Switches off the echo of the terminal on `fd` for the object's lifetime; does nothing when
// `fd` is not a terminal.
class TTerminalEchoOff {
 public:
  explicit TTerminalEchoOff(int fd);
  ~TTerminalEchoOff();
  TTerminalEchoOff(const TTerminalEchoOff&) = delete;
  TTerminalEchoOff& operator=(const TTerminalEchoOff&) = delete;

 private:
  int FFd;
  bool FActive = false;
  unsigned FSavedLocalFlags = 0;
};
