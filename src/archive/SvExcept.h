// The engine's error family: every failure the archive engine detects itself is an
// `ESvException` with a fixed code and English message. `ClassifyError` (SvUtils.h) maps any
// caught exception to the (class, code) pair that the item-failure event reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"

class ESvException : public Exception {
 public:
  explicit ESvException(const std::string& message) : Exception(message), FErrorCode(0) {}
  int32_t ErrorCode() const noexcept { return FErrorCode; }

 protected:
  ESvException(const std::string& message, int32_t code) : Exception(message), FErrorCode(code) {}

 private:
  int32_t FErrorCode;
};

// A fixed string usable as a template argument, so each family member is one line.
template <size_t N>
struct TSvText {
  char text[N];
  constexpr TSvText(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// A family member with a fixed code and message and a parameterless constructor.
template <class Parent, int32_t Code, TSvText Text>
class TSvFixedError : public Parent {
 public:
  TSvFixedError() : Parent(Text.text, Code) {}
};

// Intermediate parents, never raised themselves.
class ESvZipException : public ESvException {
 protected:
  ESvZipException(const std::string& m, int32_t c) : ESvException(m, c) {}
};
class ESvCabException : public ESvException {
 protected:
  ESvCabException(const std::string& m, int32_t c) : ESvException(m, c) {}
};
class ESvGzipException : public ESvException {
 protected:
  ESvGzipException(const std::string& m, int32_t c) : ESvException(m, c) {}
};
class ESvTarException : public ESvException {
 protected:
  ESvTarException(const std::string& m, int32_t c) : ESvException(m, c) {}
};

using ESvUserAbort = TSvFixedError<ESvException, 9, "Process aborted by user">;
using ESvArchiveBusy =
    TSvFixedError<ESvException, 10, "Archive is busy - cannot process new requests">;
using ESvNoSuchDirectory = TSvFixedError<ESvException, 15, "Directory does not exist">;
using ESvFileNotFound = TSvFixedError<ESvException, 21, "File not found">;
using ESvNoArchive = TSvFixedError<ESvException, 23, "Archive does not exist - Filename is blank">;
using ESvUnhandledType = TSvFixedError<ESvException, 28, "Unhandled Archive Type">;
using ESvSpanningNotSupported =
    TSvFixedError<ESvException, 29, "Spanning not supported by this Archive type">;

// A name found on disk that the engine cannot address (not valid UTF-8, or holding "\" or
// ":"); reported through the item-failure event rather than stored in a mangled form.
class ESvUnaddressableName : public ESvException {
 public:
  static constexpr int32_t kCode = 30;
  // `hostName`: the host path as bytes; bytes that are not UTF-8 are shown as U+FFFD.
  explicit ESvUnaddressableName(const std::string& hostName);
};

// A file that changed while it was read (its size or modification time moved, or its bytes
// differed between two reads): what was read is not the file, and is not stored.
inline constexpr int32_t kSvFileChangedCode = 31;
using ESvFileChanged =
    TSvFixedError<ESvException, kSvFileChangedCode, "File changed while it was read">;
// A candidate that is the archive's own file (the file being written or the old archive).
inline constexpr int32_t kSvArchiveItselfCode = 32;
using ESvArchiveItself =
    TSvFixedError<ESvException, kSvArchiveItselfCode, "The archive cannot contain itself">;

using ESvZipNoExtraction =
    TSvFixedError<ESvZipException, 3, "Cannot extract file - no extraction support provided">;
using ESvZipNoInsertion =
    TSvFixedError<ESvZipException, 5, "Cannot insert file - no insertion support provided">;
using ESvZipBadSpanStream =
    TSvFixedError<ESvZipException, 11, "Spanned archives must be opened as file streams">;
using ESvZipSpanOverwrite =
    TSvFixedError<ESvZipException, 12, "Cannot update an existing spanned disk set">;
using ESvZipInvalid = TSvFixedError<ESvZipException, 24, "Invalid file - not a PKZip file">;
using ESvBBSSeekOutsideBuffer =
    TSvFixedError<ESvZipException, 41, "BBS: New position is outside the buffer">;
using ESvBBSInvalidOrigin = TSvFixedError<ESvZipException, 42, "BBS: Invalid Origin value">;

// The archive just written did not read back as written: an entry's header, its data or its
// CRC-32 and size are not what the writer meant. The file is not delivered.
class ESvZipVerifyFailed : public ESvZipException {
 public:
  static constexpr int32_t kCode = 25;
  // `archive`: the file's name as shown to the user; `entry`: the stored name; `what`: the fault.
  ESvZipVerifyFailed(const std::string& archive, const std::string& entry, const std::string& what);
};

class ESvBBSReadTooManyBytes : public ESvZipException {
 public:
  explicit ESvBBSReadTooManyBytes(int64_t count);
};
class ESvVMSInvalidOrigin : public ESvZipException {
 public:
  explicit ESvVMSInvalidOrigin(int64_t value);
};
class ESvVMSErrorOpenSwap : public ESvZipException {
 public:
  explicit ESvVMSErrorOpenSwap(const std::u16string& value);
};
class ESvVMSSeekFail : public ESvZipException {
 public:
  explicit ESvVMSSeekFail(const std::u16string& value);
};
class ESvVMSReadFail : public ESvZipException {
 public:
  ESvVMSReadFail(int64_t count, const std::u16string& value);
};
class ESvVMSWriteFail : public ESvZipException {
 public:
  ESvVMSWriteFail(int64_t count, const std::u16string& value);
};

using ESvNoCabinetDll = TSvFixedError<ESvCabException, 50, "Cannot load cabinet.dll">;

using ESvGzipBadCRC = TSvFixedError<ESvGzipException, 201, "Bad CRC">;
using ESvGzipBadFileSize = TSvFixedError<ESvGzipException, 202, "Bad File Size">;
using ESvGzipInvalid =
    TSvFixedError<ESvGzipException, 29, "Spanning not supported by this Archive type">;

using ESvTarInvalid = TSvFixedError<ESvTarException, 220, "Invalid Tar">;
using ESvTarBadFileName = TSvFixedError<ESvTarException, 221, "File name too long">;
using ESvTarBadLinkName = TSvFixedError<ESvTarException, 222, "Symbolic link path too long">;
using ESvTarBadOp = TSvFixedError<ESvTarException, 223, "Unsupported Operation">;
