// Running outside tools from the tests: a shell command with its output collected, and whether
// a tool (Python, Info-ZIP, 7-Zip, ...) is on PATH, so a test without its oracle can skip.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

namespace test_support {

// Runs a shell command; returns its exit status (-1 when it did not exit normally) and collects
// standard output.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

// The first of `names` found on PATH, or nothing.
inline std::optional<std::string> FindTool(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (HaveTool(name)) return std::string(name);
  return std::nullopt;
}

}  // namespace test_support
