// Where `sorvane-zip create` takes the password from: an environment variable (removed from the
// environment once read) or one line of standard input, never its own arguments; typed at a
// terminal, it is asked for twice. The text is never echoed or logged.
#pragma once

#include <string>

#include "cli/CreateOptions.h"

inline constexpr size_t kMaxPasswordBytes = 64 * 1024;

struct TPasswordRead {
  enum TStatus {
    kRead,      // Value holds the password as given (bytes, meant as UTF-8); it may be empty
    kUnset,     // the environment variable is not set at all
    kTooLong,   // the value or line is longer than kMaxPasswordBytes
    kMismatch,  // typed twice at a terminal, the two differ
  };
  TStatus Status = kRead;
  std::string Value;
};

// Standard input gives its first line without the line end. On a terminal the typing is not
// echoed, the password is asked for a second time and must be typed the same, and the echo
// comes back also when the program is interrupted at the prompt.
TPasswordRead ReadPassword(const TCreateOptions& options);

// Why a password as given cannot be used, in words for the user; empty when it can. Checked in
// this order: valid UTF-8, no control character (C0, DEL, C1: nobody can type one into
// Explorer's or 7-Zip's password field). `where` names the source ("the password in VAR").
std::string PasswordTextFault(const std::string& password, const std::string& where);
