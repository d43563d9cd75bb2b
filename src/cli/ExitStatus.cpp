// The usage-error message of sorvane-zip.
#include "cli/ExitStatus.h"

#include <cstdio>

// Only prints and does not exit, so the caller must return kExitUsage itself.
void UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "sorvane-zip %s: %s\nTry 'sorvane-zip --help'.\n", command.c_str(),
               message.c_str());
}
