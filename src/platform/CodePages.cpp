// Text into code-page bytes, the same for every host: character by character (runs of ASCII as
// they are), each one strictly or by best fit through the host's table, so that each look-alike
// can be checked on its own. A character counts as converted strictly only when its bytes decode
// back to exactly that character: tables that map several characters onto one byte sequence
// (glibc's CP932 has U+301C and U+FF5E both at 0x8160) then still convert only the one that the
// sequence stands for. In a file name a look-alike must not bring in a separator, a drive colon,
// a dot or a control character (U+FF0F would otherwise become "/", U+2025 "..").
#include "platform/CodePages.h"

#include <optional>
#include <string>

#include "platform/CodePageHost.h"

namespace {

constexpr char kDefaultChar = '?';

// The bytes of one character (one code point: one or two UTF-16 units) in `codePage`; nothing
// when the code page has none (strict: none that mean exactly it). The default character is no
// form of a character that is not "?" itself.
std::optional<std::string> EncodeCharacter(std::u16string_view ch, unsigned codePage,
                                           bool bestFit) {
  std::optional<std::string> bytes = HostEncodeCharacter(ch, codePage, bestFit);
  if (!bytes || bytes->find_first_not_of(kDefaultChar) == std::string::npos) return std::nullopt;
  if (!bestFit && DecodeCodePage(*bytes, codePage) != ch) return std::nullopt;
  return bytes;
}

// Characters a look-alike must not turn into (checked on the decoded look-alike, since 0x5C is
// also a trail byte of many double-byte characters).
bool SafeInName(const std::string& bytes, unsigned codePage) {
  for (char16_t c : DecodeCodePage(bytes, codePage))
    if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'.') return false;
  return true;
}

bool Encode(std::u16string_view text, unsigned codePage, bool bestFit, bool nameRules,
            std::string& out) {
  out.clear();
  bool exact = true;
  if (HostEncodeWhole(text, codePage, out, exact)) return exact;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c < 0x80) {  // every code page the engine meets is ASCII below 0x80
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      len = 2;
    const std::u16string_view ch = text.substr(i, len);
    i += len;
    const bool lone = len == 1 && c >= 0xD800 && c <= 0xDFFF;
    std::optional<std::string> bytes;
    if (!lone) {
      bytes = EncodeCharacter(ch, codePage, false);
      if (!bytes && bestFit) {
        bytes = EncodeCharacter(ch, codePage, true);
        if (bytes && nameRules && !SafeInName(*bytes, codePage)) bytes.reset();
      }
    }
    if (bytes) {
      out += *bytes;
    } else {
      out += kDefaultChar;
      exact = false;
    }
  }
  return exact;
}

}  // namespace

bool TryEncodeName(std::u16string_view text, unsigned codePage, bool allowBestFit,
                   std::string& out) {
  return Encode(text, codePage, allowBestFit, /*nameRules=*/true, out);
}

std::string ToAnsi(std::u16string_view text) {
  std::string out;
  TryToAnsi(text, out);
  return out;
}

bool TryToAnsi(std::u16string_view text, std::string& out) {
  return Encode(text, AnsiCodePage(), /*bestFit=*/true, /*nameRules=*/false, out);
}

bool TryToAnsiExact(std::u16string_view text, std::string& out) {
  return Encode(text, AnsiCodePage(), /*bestFit=*/false, /*nameRules=*/false, out);
}
