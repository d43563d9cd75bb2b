// Exit statuses of sorvane-zip, and the message of a usage error.
#pragma once

#include <string>

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // nothing written (the engine failed, or nothing to
                                        // archive); the message is on stderr
inline constexpr int kExitUsage = 2;    // bad command line, or a refusal before any change
// The archive was written, and some files listed or found in listed folders could not be
// archived (files left out by rule, hidden and system ones, do not count).
inline constexpr int kExitIncomplete = 3;

// "sorvane-zip COMMAND: <message>" and a pointer to the command's --help, on standard error.
void UsageError(const std::string& command, const std::string& message);
