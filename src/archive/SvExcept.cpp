// Messages of the engine's error classes that take parameters.
#include "archive/SvExcept.h"

#include "platform/Delivery.h"
#include "platform/Text.h"

// Builds the messages that carry a count, a name or an origin, and passes each with its fixed code
// to the parent constructor. `ClassifyError` later reads that code through `ErrorCode()`, so the
// code, not the text, tells failures apart.
ESvBBSReadTooManyBytes::ESvBBSReadTooManyBytes(int64_t count)
    : ESvZipException("BBS: request to read too many bytes [" + std::to_string(count) + "]", 40) {}

ESvZipVerifyFailed::ESvZipVerifyFailed(const std::string& archive, const std::string& entry,
                                       const std::string& what)
    : ESvZipException("Verification of " + archive + " failed at " + entry + ": " + what, kCode) {}

// The host name passes through UTF-16 and back instead of being appended raw, so undecodable bytes
// cannot end up in the message.
ESvUnaddressableName::ESvUnaddressableName(const std::string& hostName)
    : ESvException("File name cannot be stored: " + U16ToUtf8(ShownHostPath(hostName)), kCode) {}

// An origin of 7 reads "VMS: invalid origin 7, should be 0, 1, 2".
ESvVMSInvalidOrigin::ESvVMSInvalidOrigin(int64_t value)
    : ESvZipException("VMS: invalid origin " + std::to_string(value) + ", should be 0, 1, 2", 101) {}

ESvVMSErrorOpenSwap::ESvVMSErrorOpenSwap(const std::u16string& value)
    : ESvZipException("VMS: Cannot open swap file " + ShownFileName(value), 102) {}

ESvVMSSeekFail::ESvVMSSeekFail(const std::u16string& value)
    : ESvZipException("VMS: Failed to seek in swap file " + ShownFileName(value), 103) {}

ESvVMSReadFail::ESvVMSReadFail(int64_t count, const std::u16string& value)
    : ESvZipException("VMS: Failed to read " + std::to_string(count) + " bytes from swap file " +
                          ShownFileName(value),
                      104) {}

// Differs from the read failure in code as well, 105 against 104.
ESvVMSWriteFail::ESvVMSWriteFail(int64_t count, const std::u16string& value)
    : ESvZipException("VMS: Failed to write " + std::to_string(count) + " bytes to swap file " +
                          ShownFileName(value),
                      105) {}
