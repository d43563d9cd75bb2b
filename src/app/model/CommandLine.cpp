// Copying the command line and blanking passwords in the process's argument memory.
#include "app/model/CommandLine.h"

#include "platform/HostEnvironment.h"

namespace {

constexpr std::u16string_view kLowerPrefix = u"pwd=";
// Must stay as long as kLowerPrefix, whose size TakeArguments uses as the blanking offset for both
// spellings.
constexpr std::u16string_view kUpperPrefix = u"PWD=";

}  // namespace

bool IsPasswordArgument(std::u16string_view argument) {
  return argument.starts_with(kLowerPrefix) || argument.starts_with(kUpperPrefix);
}

std::vector<std::u16string> TakeArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments = ProgramArguments(argc, argv);
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Blanking must follow the copy above, which keeps the password; with offset 4, "pwd=abc"
    // loses only "abc".
    if (IsPasswordArgument(arguments[i])) BlankProgramArgument(argc, argv, i, kLowerPrefix.size());
  }
  return arguments;
}
