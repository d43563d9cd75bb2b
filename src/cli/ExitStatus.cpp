// The usage-error message of sorvane-zip.
#include "cli/ExitStatus.h"

#include "platform/Terminal.h"

void UsageError(const std::string& command, const std::string& message) {
  WriteText(2, "sorvane-zip " + command + ": " + message + "\nTry 'sorvane-zip " + command +
                   " --help'.\n");
}
