// Messages of the engine's error classes that take parameters.
#include "archive/SvExcept.h"

#include "platform/Text.h"

ESvBBSReadTooManyBytes::ESvBBSReadTooManyBytes(int64_t count)
    : ESvZipException("BBS: request to read too many bytes [" + std::to_string(count) + "]", 40) {}

namespace {
// A host name for a message: bytes that are not UTF-8 are shown as U+FFFD.
std::string ShownHostName(const std::string& hostName) {
  std::u16string text = Utf8ToU16(hostName);
  for (size_t i = 0; i < text.size(); ++i) {
    const bool afterHigh = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
    if (text[i] >= 0xDC80 && text[i] <= 0xDCFF && !afterHigh) text[i] = 0xFFFD;
  }
  return U16ToUtf8(text);
}
}  // namespace

ESvUnaddressableName::ESvUnaddressableName(const std::string& hostName)
    : ESvException("File name cannot be stored: " + ShownHostName(hostName), kCode) {}

ESvVMSInvalidOrigin::ESvVMSInvalidOrigin(int64_t value)
    : ESvZipException("VMS: invalid origin " + std::to_string(value) + ", should be 0, 1, 2", 101) {}

ESvVMSErrorOpenSwap::ESvVMSErrorOpenSwap(const std::u16string& value)
    : ESvZipException("VMS: Cannot open swap file " + U16ToUtf8(value), 102) {}

ESvVMSSeekFail::ESvVMSSeekFail(const std::u16string& value)
    : ESvZipException("VMS: Failed to seek in swap file " + U16ToUtf8(value), 103) {}

ESvVMSReadFail::ESvVMSReadFail(int64_t count, const std::u16string& value)
    : ESvZipException("VMS: Failed to read " + std::to_string(count) + " bytes from swap file " +
                          U16ToUtf8(value),
                      104) {}

ESvVMSWriteFail::ESvVMSWriteFail(int64_t count, const std::u16string& value)
    : ESvZipException("VMS: Failed to write " + std::to_string(count) + " bytes to swap file " +
                          U16ToUtf8(value),
                      105) {}
