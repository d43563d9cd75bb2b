// sorvane-zip: command-line driver built on the same components as the window. It never asks
// questions: flags answer them, and a refusal is a clear message with a non-zero exit status.
#include <string>
#include <vector>

#include "cli/CreateCommand.h"
#include "cli/DeflateCommand.h"
#include "cli/ExitStatus.h"
#include "cli/ListCommand.h"
#include "cli/Usage.h"
#include "platform/HostEnvironment.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

}  // namespace

int main(int argc, char** argv) {
  // Before anything holds the password.
  KeepProcessPrivate();
  UseLeanThreads();
  // Paths as UTF-8 text, whatever form the host passes them in.
  std::vector<std::string> args;
  for (const std::u16string& arg : ProgramArguments(argc, argv)) args.push_back(U16ToUtf8(arg));
  if (args.empty()) {
    WriteText(kStandardError, MainUsage());
    return kExitUsage;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "-h" || command == "--help" || command == "help") {
    WriteText(kStandardOutput, MainUsage());
    return kExitSuccess;
  }
  if (command == "--version") {
    WriteText(kStandardOutput, VersionLine());
    return kExitSuccess;
  }
  if (command == "create") return RunCreateCommand(args);
  if (command == "list") return RunListCommand(args);
  if (command == "deflate") return RunDeflateCommand(argc - 2, argv + 2);
  WriteText(kStandardError,
            "sorvane-zip: unknown command '" + command + "'\n\n" + MainUsage());
  return kExitUsage;
}
