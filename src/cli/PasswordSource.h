// Where `sorvane-zip create` takes the password from: an environment variable or one line of
// standard input, never its own arguments. The text is never echoed or logged.
#pragma once

#include <string>

#include "cli/CreateOptions.h"

inline constexpr size_t kMaxPasswordBytes = 64 * 1024;

struct TPasswordRead {
  enum TStatus {
    kRead,     // Value holds the password as given (UTF-8 bytes); it may be empty
    kUnset,    // the environment variable is not set at all
    kTooLong,  // the line is longer than kMaxPasswordBytes
  };
  TStatus Status = kRead;
  std::string Value;
};

// Standard input gives its first line without the line end; on a terminal the typing is not
// echoed, and the echo comes back also when the program is interrupted at the prompt.
TPasswordRead ReadPassword(const TCreateOptions& options);
