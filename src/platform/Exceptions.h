// The host runtime's exception classes: one base (`Exception`) for every failure the program
// raises, and the stream, file, list and assertion errors that the engine lets pass through.
// The engine's own family (`ESvException`) derives from `Exception` as well, so one catch of
// `Exception` sees every failure, and `ClassifyError` can tell the kinds apart by type.
#pragma once

#include <exception>
#include <string>

// Base of every exception the program raises. The message is UTF-8.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

// The system's own short description of an error code ("Permission denied").
std::string OsErrorText(int errorCode);

// An operating-system input/output failure; ErrorCode() is the errno value.
class EInOutError : public Exception {
 public:
  EInOutError(int errorCode, const std::string& context);
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

// Stream failures. The filing errors (short read, short write) are EFilerError;
// failures to open or create a file stream are their own classes.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
 public:
  EReadError() : EFilerError("Stream read error") {}
  using EFilerError::EFilerError;
};
class EWriteError : public EFilerError {
 public:
  EWriteError() : EFilerError("Stream write error") {}
  using EFilerError::EFilerError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// List index out of range.
class EListError : public Exception {
 public:
  using Exception::Exception;
  static EListError IndexError(long long index);
};

// A call of the host's cryptography library (OpenSSL's libcrypto, Windows' CNG) failed, or was
// given more than it accepts. The message names the call and the library's own reason.
class ECryptoError : public Exception {
 public:
  using Exception::Exception;
};

// A progress handler was asked to stop the work (the user aborted). Raised by the archive's
// progress relay and let through unchanged by the codecs below it.
class ESvAbortProgress : public Exception {
 public:
  using Exception::Exception;
};

// A broken internal precondition: a programming error, never a reaction to input.
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

// Raises EAssertionFailed with `message`. Out of line and cold, so that a check on a hot path
// costs one predictable branch and no inlined construction of the exception.
[[noreturn]] [[gnu::cold]] void SvFail(const char* message);

// Raises EAssertionFailed with `message` when `condition` is false.
inline void SvAssert(bool condition, const char* message) {
  if (!condition) [[unlikely]]
    SvFail(message);
}
