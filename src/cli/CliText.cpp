// Printable names and messages of the command-line driver.
#include "cli/CliText.h"

#include <cstdio>

#include "platform/HostPath.h"
#include "platform/Text.h"

namespace {

// Marks and overrides that change the direction of the text around them: shown as they are,
// they could make a name read as another one ("txt.exe" written backwards).
bool IsBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::u16string& out, char16_t c, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(static_cast<char16_t>(kHex[(c >> shift) & 15]));
}

}  // namespace

std::string Printable(std::u16string_view text) {
  std::u16string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      clean.push_back(c);
      clean.push_back(text[++i]);
    } else if (high || low) {
      clean.push_back(u'\uFFFD');
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      clean += u"\\x";
      AppendHex(clean, c, 2);
    } else if (IsBidiControl(c)) {
      clean += u"\\u";
      AppendHex(clean, c, 4);
    } else {
      clean.push_back(c);
    }
  }
  return U16ToUtf8(clean);
}

std::string ShownPath(std::u16string_view enginePath) {
  const std::optional<std::string> host = HostPathOf(enginePath);
  return Printable(host ? Utf8ToU16(*host) : std::u16string(enginePath));
}

std::string ShownArgument(std::string_view hostBytes) { return Printable(Utf8ToU16(hostBytes)); }

void Complain(const std::string& message) {
  std::fprintf(stderr, "sorvane-zip: %s\n", message.c_str());
}
