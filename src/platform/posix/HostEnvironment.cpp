// Arguments and environment of a POSIX program: argv and environ are bytes, taken as UTF-8.
#include "platform/HostEnvironment.h"

#include <cstdlib>
#include <cstring>

#include "platform/Text.h"

std::vector<std::u16string> ProgramArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToU16(argv[i]));
  return arguments;
}

void BlankProgramArgument(int argc, char** argv, size_t index, size_t from) {
  if (index + 1 >= static_cast<size_t>(argc)) return;
  char* text = argv[index + 1];
  // `from` counts UTF-16 units; the bytes before it are those of that many units' text.
  const std::string head = U16ToUtf8(Utf8ToU16(text).substr(0, from));
  const size_t length = std::strlen(text);
  if (head.size() < length) std::memset(text + head.size(), 0, length - head.size());
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void UseUtf8Console() {}
