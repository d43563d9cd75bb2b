// The terminal behind a standard stream: whether there is one (for progress display), and
// switching off its echo while a secret is typed.
#pragma once

// True when `fd` (0, 1, 2, ...) is a terminal.
bool IsTerminal(int fd);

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
