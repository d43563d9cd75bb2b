// Upper-casing through the C library's wide-character tables of a fixed UTF-8 locale.
#include <locale.h>

#include <clocale>
#include <cwctype>

#include "platform/Text.h"

std::u16string UpperCaseFull(std::u16string_view text) {
  // One UTF-8 C locale for the whole process, so the result does not depend on the user's
  // locale settings.
  static const locale_t utf8 = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    } else if (c < 0xD800 || c > 0xDFFF) {
      const wint_t u = ::towupper_l(static_cast<wint_t>(c), utf8);
      if (u < 0x10000 && (u < 0xD800 || u > 0xDFFF)) c = static_cast<char16_t>(u);
    }
  }
  return out;
}
