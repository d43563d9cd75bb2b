// Messages of the host runtime's exceptions.
#include "platform/Exceptions.h"

#include <cstring>

// Copied into a string at once, because a later strerror call may overwrite the buffer.
std::string OsErrorText(int errorCode) { return std::strerror(errorCode); }

// With an empty context the message is the system's text alone, without a leading ": ".
EInOutError::EInOutError(int errorCode, const std::string& context)
    : Exception(context.empty() ? std::string(std::strerror(errorCode))
                                : context + ": " + std::strerror(errorCode)),
      FErrorCode(errorCode) {}

// Only builds the exception; the caller must throw it.
EListError EListError::IndexError(long long index) {
  return EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void SvFail(const char* message) { throw EAssertionFailed(message); }
