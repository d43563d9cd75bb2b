// Upper-casing through the system's invariant-locale table (LCMapStringEx with
// LCMAP_UPPERCASE), which maps one character to one character, as the file system compares.
#include "platform/Text.h"

#include "platform/win32/Win32.h"

std::u16string UpperCaseFull(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  if (out.empty()) return out;
  std::u16string mapped(out.size(), u'\0');
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE,
                                reinterpret_cast<const wchar_t*>(out.data()),
                                static_cast<int>(out.size()),
                                reinterpret_cast<wchar_t*>(mapped.data()),
                                static_cast<int>(mapped.size()), nullptr, nullptr, 0);
  // Surrogates stay as they are; any other character takes its upper-case form.
  if (n != static_cast<int>(out.size())) return out;
  for (size_t i = 0; i < out.size(); ++i)
    if ((out[i] < 0xD800 || out[i] > 0xDFFF) && (mapped[i] < 0xD800 || mapped[i] > 0xDFFF))
      out[i] = mapped[i];
  return out;
}
