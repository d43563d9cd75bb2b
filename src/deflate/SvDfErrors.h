// Exceptions of the Deflate encoder. `ESvDeflateError` is what callers of Deflate see for an
// encoder failure; a progress handler's ESvAbortProgress (platform/Exceptions.h) passes through
// the encoder unchanged.
#pragma once

#include <string>

#include "platform/Exceptions.h"

// Raised inside the encoder's parts; Deflate turns it into ESvDeflateError.
class ESvInternalDeflateError : public Exception {
 public:
  using Exception::Exception;
};

// An encoder failure as its callers see it: the internal cause is named in parentheses.
class ESvDeflateError : public Exception {
 public:
  explicit ESvDeflateError(const std::string& cause)
      : Exception("Deflate error (Internal cause: " + cause + ")") {}
  // A message of the form "<msg>: <errorMsg>"; the encoder itself does not use it.
  static ESvDeflateError CreateUnknown(const std::string& msg, const std::string& errorMsg) {
    return ESvDeflateError(Verbatim{}, msg + ": " + errorMsg);
  }

 private:
  struct Verbatim {};
  ESvDeflateError(Verbatim, const std::string& message) : Exception(message) {}
};

// The decoder's counterpart; not raised by the encoder.
class ESvInflateError : public Exception {
 public:
  explicit ESvInflateError(const std::string& cause)
      : Exception("Inflate error: the compressed stream may be corrupted (Internal cause: " + cause +
                  ")") {}
};
