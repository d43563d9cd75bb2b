// Copying the command line and blanking passwords in the process's argument memory.
#include "app/model/CommandLine.h"

#include <cstring>

#include "platform/Text.h"

namespace {

constexpr std::string_view kLowerPrefix = "pwd=";
constexpr std::string_view kUpperPrefix = "PWD=";
constexpr std::u16string_view kLowerPrefix16 = u"pwd=";
constexpr std::u16string_view kUpperPrefix16 = u"PWD=";

}  // namespace

bool IsPasswordArgument(std::u16string_view argument) {
  return argument.starts_with(kLowerPrefix16) || argument.starts_with(kUpperPrefix16);
}

std::vector<std::u16string> TakeArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view bytes(argv[i]);
    arguments.push_back(Utf8ToU16(bytes));
    if (bytes.starts_with(kLowerPrefix) || bytes.starts_with(kUpperPrefix)) {
      char* secret = argv[i] + kLowerPrefix.size();
      std::memset(secret, 0, std::strlen(secret));
    }
  }
  return arguments;
}
