// Reading the password from the environment or from standard input.
#include "cli/PasswordSource.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "platform/HostEnvironment.h"
#include "platform/Terminal.h"

namespace {

// Fetches the password from the chosen source and reports how that went in the status, leaving
// messages and the judgement of an empty value to the caller.
constexpr int kStandardInput = 0;

TPasswordRead ReadFirstLine() {
  // Stands before the prompt, so that nothing typed after it appears is echoed.
  TTerminalEchoOff quiet(kStandardInput);
  const bool typed = IsTerminal(kStandardInput);
  if (typed) std::fputs("Password: ", stderr);
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
    // Exactly kMaxPasswordBytes bytes pass; one more is refused, a final "\r" included.
    if (line.size() == kMaxPasswordBytes) return {TPasswordRead::kTooLong, {}};
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (typed) std::fputs("\n", stderr);
  return {TPasswordRead::kRead, std::move(line)};
}

}  // namespace

TPasswordRead ReadPassword(const TCreateOptions& options) {
  switch (options.PasswordFrom) {
    case TPasswordSource::Environment: {
      std::optional<std::string> value = EnvironmentValue(options.PasswordVariable.c_str());
      if (!value) return {TPasswordRead::kUnset, {}};
      return {TPasswordRead::kRead, std::move(*value)};
    }
    case TPasswordSource::StandardInput: return ReadFirstLine();
    case TPasswordSource::None: break;
  }
  // Gives kRead with an empty Value, which TCreateJob accepts only with --no-password.
  return {};
}
