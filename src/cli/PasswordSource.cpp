// Reading the password from the environment or from standard input, and the checks of its text.
#include "cli/PasswordSource.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "components/SvPack.h"
#include "platform/HostEnvironment.h"
#include "platform/Stream.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardError = 2;

// The first line of standard input when it is a file or a pipe: the bytes as they are (no
// text-mode translation), read in blocks, since nothing else reads standard input afterwards.
TPasswordRead ReadPipedLine() {
  THandleStream in(StandardHandle(kStandardInput), false);
  std::string line;
  char block[4096];
  for (;;) {
    const int64_t n = in.Read(block, sizeof block);
    if (n <= 0) break;
    const std::string_view got(block, static_cast<size_t>(n));
    const size_t end = got.find('\n');
    line.append(got.substr(0, end));
    if (line.size() > kMaxPasswordBytes) return {TPasswordRead::kTooLong, {}};
    if (end != std::string_view::npos) break;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return {TPasswordRead::kRead, std::move(line)};
}

TPasswordRead ReadTypedLine(const char* prompt) {
  WriteText(kStandardError, prompt);
  TTypedLine typed = ReadTerminalLine(kStandardInput, kMaxPasswordBytes);
  WriteText(kStandardError, "\n");
  if (typed.Status == TTypedLine::kTooLong) return {TPasswordRead::kTooLong, {}};
  return {TPasswordRead::kRead, std::move(typed.Text)};
}

// Typed at a terminal without echo: asked for twice, as a mistyped password would lock the
// recipient out of the archive for good.
TPasswordRead ReadTypedPassword() {
  TTerminalEchoOff quiet(kStandardInput);
  TPasswordRead first = ReadTypedLine("Password: ");
  if (first.Status != TPasswordRead::kRead || first.Value.empty()) return first;
  const TPasswordRead second = ReadTypedLine("Verify password: ");
  if (second.Status != TPasswordRead::kRead) return second;
  if (second.Value != first.Value) return {TPasswordRead::kMismatch, {}};
  return first;
}

// Length of the UTF-8 sequence at `s[i]`, 0 when no well-formed one starts there (overlong
// forms, surrogates and values beyond U+10FFFF are not well-formed).
size_t Utf8SequenceAt(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

TPasswordRead ReadPassword(const TCreateOptions& options) {
  switch (options.PasswordFrom) {
    case TPasswordSource::Environment: {
      std::optional<std::string> value = TakeEnvironmentValue(options.PasswordVariable.c_str());
      if (!value) return {TPasswordRead::kUnset, {}};
      if (value->size() > kMaxPasswordBytes) return {TPasswordRead::kTooLong, {}};
      return {TPasswordRead::kRead, std::move(*value)};
    }
    case TPasswordSource::StandardInput:
      return IsTerminal(kStandardInput) ? ReadTypedPassword() : ReadPipedLine();
    case TPasswordSource::None: break;
  }
  return {};
}

std::string PasswordTextFault(const std::string& password, const std::string& where) {
  for (size_t i = 0; i < password.size();) {
    const size_t length = Utf8SequenceAt(password, i);
    if (length == 0) {
      return where +
             " is not valid UTF-8 text; sorvane-zip reads the password as UTF-8 (as a terminal "
             "of a UTF-8 locale sends it), so give it in that form";
    }
    i += length;
  }
  if (HoldsControlCharacter(Utf8ToU16(password))) {
    return where +
           " holds a control character (a tab, an escape, a NUL byte or another character of "
           "U+0000 to U+001F or U+007F to U+009F): nobody could type it into the password "
           "field of Windows Explorer or 7-Zip to open the archive; choose a password without "
           "one";
  }
  return {};
}
