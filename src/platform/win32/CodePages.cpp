// The host's code-page tables on Windows, which are the system's own (WideCharToMultiByte,
// MultiByteToWideChar), and the system's ANSI/OEM pair (GetACP, GetOEMCP); see CodePageHost.h.
// The conversion of whole texts and SORVANE_CODEPAGES are the same for every host and written
// once, in CodePages.cpp and CodePagePair.cpp.
//
// Strict conversion is WC_NO_BEST_FIT_CHARS with the used-default flag: a character converts
// only to bytes that mean exactly it; best fit is the system's own table of look-alikes.
#include "platform/CodePages.h"

#include "platform/win32/Win32.h"

#include <optional>
#include <string>

#include "platform/CodePageHost.h"
#include "platform/Text.h"

std::string CodePageOrigin() { return "the system (its language for non-Unicode programs)"; }

bool HostHasCodePage(unsigned codePage) { return ::IsValidCodePage(codePage) != 0; }

void HostOwnCodePagePair(unsigned& ansi, unsigned& oem) {
  ansi = ::GetACP();
  oem = ::GetOEMCP();
}

std::optional<std::string> HostEncodeCharacter(std::u16string_view ch, unsigned codePage,
                                               bool bestFit) {
  char bytes[16];
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(
      codePage, bestFit ? 0 : WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(ch.data()),
      static_cast<int>(ch.size()), bytes, sizeof bytes, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return std::nullopt;
  return std::string(bytes, static_cast<size_t>(n));
}

// UTF-8 goes in one piece: the runtime's strict conversion, or where the text holds half a
// surrogate pair, its lenient one.
bool HostEncodeWhole(std::u16string_view text, unsigned codePage, std::string& out, bool& exact) {
  if (codePage != CP_UTF8) return false;
  exact = TryU16ToUtf8Strict(text, out);
  if (!exact) out = U16ToUtf8(text);
  return true;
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
