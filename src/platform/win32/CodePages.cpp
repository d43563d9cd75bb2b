// The ANSI/OEM code pages of the system (GetACP, GetOEMCP; SORVANE_CODEPAGES=ANSI,OEM overrides
// them, as on every host) and the conversions between UTF-16 and those code pages through the
// system's own tables (WideCharToMultiByte, MultiByteToWideChar).
//
// Strict conversion is WC_NO_BEST_FIT_CHARS with the used-default flag: a character converts
// only to bytes that mean exactly it; best fit is the system's own table of look-alikes.
// Characters are converted one at a time (runs of ASCII at once), so that the look-alike of
// each can be checked on its own: in a file name a look-alike must not bring in a separator, a
// drive colon or a dot (U+FF0F would otherwise become "/", U+2025 "..").
#include "platform/CodePages.h"

#include "platform/win32/Win32.h"

#include <cstdlib>
#include <optional>

#include "platform/Text.h"

namespace {

constexpr char kDefaultChar = '?';

struct Pair {
  unsigned ansi, oem;
};

std::optional<Pair> PairOfOverride() {
  const wchar_t* value = ::_wgetenv(L"SORVANE_CODEPAGES");
  if (value == nullptr || *value == L'\0') return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long ansi = std::wcstoul(value, &end, 10);
  if (end == value || *end != L',') return std::nullopt;
  const wchar_t* second = end + 1;
  const unsigned long oem = std::wcstoul(second, &end, 10);
  if (end == second || *end != L'\0' || ansi == 0 || oem == 0 || ansi > 65535 || oem > 65535)
    return std::nullopt;
  if (!::IsValidCodePage(static_cast<UINT>(ansi)) || !::IsValidCodePage(static_cast<UINT>(oem)))
    return std::nullopt;
  return Pair{static_cast<unsigned>(ansi), static_cast<unsigned>(oem)};
}

// The bytes of one character (one code point: one or two UTF-16 units) in `cp`; nothing when
// the code page has no bytes for it (strict: no bytes that mean exactly it).
std::optional<std::string> EncodeChar(std::u16string_view ch, unsigned cp, bool bestFit) {
  char bytes[16];
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(cp, bestFit ? 0 : WC_NO_BEST_FIT_CHARS,
                                      reinterpret_cast<const wchar_t*>(ch.data()),
                                      static_cast<int>(ch.size()), bytes, sizeof bytes, nullptr,
                                      &usedDefault);
  if (n <= 0 || usedDefault) return std::nullopt;
  std::string out(bytes, static_cast<size_t>(n));
  if (out.find_first_not_of(kDefaultChar) == std::string::npos) return std::nullopt;
  // Strict means the bytes read back as exactly this character.
  if (!bestFit && DecodeCodePage(out, cp) != ch) return std::nullopt;
  return out;
}

// Characters a look-alike must not turn into (checked on the decoded look-alike, since 0x5C is
// also a trail byte of many double-byte characters).
bool SafeInName(const std::string& bytes, unsigned cp) {
  for (char16_t c : DecodeCodePage(bytes, cp))
    if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'.') return false;
  return true;
}

bool Encode(std::u16string_view text, unsigned cp, bool bestFit, bool nameRules, std::string& out) {
  out.clear();
  if (cp == CP_UTF8) {
    if (TryU16ToUtf8Strict(text, out)) return true;
    out = U16ToUtf8(text);
    return false;
  }
  out.reserve(text.size());
  bool exact = true;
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
      bytes = EncodeChar(ch, cp, false);
      if (!bytes && bestFit) {
        bytes = EncodeChar(ch, cp, true);
        if (bytes && nameRules && !SafeInName(*bytes, cp)) bytes.reset();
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

// The pair in force now: the override, or the system's.
Pair CurrentPair() {
  if (const std::optional<Pair> p = PairOfOverride()) return *p;
  return Pair{::GetACP(), ::GetOEMCP()};
}

}  // namespace

std::string CodePageOrigin() {
  return "the system (its language for non-Unicode programs)";
}

void HostCodePagePair(unsigned& ansi, unsigned& oem) {
  const Pair pair = CurrentPair();
  ansi = pair.ansi;
  oem = pair.oem;
}

bool TryEncodeName(std::u16string_view text, unsigned codePage, bool allowBestFit,
                   std::string& out) {
  return Encode(text, codePage, allowBestFit, /*nameRules=*/true, out);
}

std::u16string DecodeCodePage(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) {
    std::u16string out;
    for (unsigned char b : bytes) out += b < 0x80 ? char16_t(b) : char16_t(0xFFFD);
    return out;
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), n);
  return win32::U16Of(wide);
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
