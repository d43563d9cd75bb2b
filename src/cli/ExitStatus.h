// Exit statuses of sorvane-zip, and the message of a usage error.
#pragma once

#include <string>

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;     // the engine failed; its message is on stderr
inline constexpr int kExitUsage = 2;       // bad command line, or a refusal before any change
inline constexpr int kExitIncomplete = 3;  // some listed files were not archived

// "sorvane-zip COMMAND: <message>" and a pointer to --help, on standard error.
void UsageError(const std::string& command, const std::string& message);
