// Arguments and environment of a POSIX program: argv and environ are bytes, taken as UTF-8.
#include "platform/HostEnvironment.h"

#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <malloc.h>
#include <sys/prctl.h>
#endif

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

std::optional<std::string> TakeEnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string taken(value);
  // The strings environ points to stay where they are after unsetenv: those the program
  // started with lie in the block that /proc/PID/environ shows. Every entry of the name (an
  // environment may hold it twice) has its value overwritten before it is removed.
  const size_t nameLength = std::strlen(name);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, name, nameLength) == 0 && (*entry)[nameLength] == '=') {
      char* text = *entry + nameLength + 1;
      ::explicit_bzero(text, std::strlen(text));
    }
  }
  ::unsetenv(name);
  return taken;
}

void KeepProcessPrivate() {
#if defined(__linux__)
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void UseLeanThreads() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, 2);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    if (::pthread_attr_setstacksize(&attributes, size_t{2} << 20) == 0)
      ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
  }
#endif
}
