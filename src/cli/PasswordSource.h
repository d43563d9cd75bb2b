// Where `sorvane-zip create` takes the password from: an environment variable or one line of
// standard input, never its own arguments. The text is never echoed or logged.
#pragma once

#include <optional>
#include <string>

#include "cli/CreateOptions.h"

// The password as given (UTF-8 bytes), empty when the source holds none. Standard input gives
// its first line without the line end; on a terminal the typing is not echoed. Nothing when
// the line is longer than kMaxPasswordBytes.
inline constexpr size_t kMaxPasswordBytes = 64 * 1024;
std::optional<std::string> ReadPassword(const TCreateOptions& options);
