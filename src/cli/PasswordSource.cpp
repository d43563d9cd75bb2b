// Reading the password from the environment or from standard input.
#include "cli/PasswordSource.h"

#include <cstdio>

#include "platform/HostEnvironment.h"
#include "platform/Terminal.h"

namespace {

constexpr int kStandardInput = 0;

std::optional<std::string> ReadFirstLine() {
  TTerminalEchoOff quiet(kStandardInput);
  const bool typed = IsTerminal(kStandardInput);
  if (typed) std::fputs("Password: ", stderr);
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
    if (line.size() == kMaxPasswordBytes) return std::nullopt;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (typed) std::fputs("\n", stderr);
  return line;
}

}  // namespace

std::optional<std::string> ReadPassword(const TCreateOptions& options) {
  switch (options.PasswordFrom) {
    case TPasswordSource::Environment: {
      return EnvironmentValue(options.PasswordVariable.c_str()).value_or(std::string());
    }
    case TPasswordSource::StandardInput: return ReadFirstLine();
    case TPasswordSource::None: break;
  }
  return std::string();
}
