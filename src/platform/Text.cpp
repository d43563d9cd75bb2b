// UTF-8 <-> UTF-16 with lossless escaping of undecodable host bytes.
#include "platform/Text.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b (0x80..0xFF) <-> U+DC00 + b

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
size_t SequenceLength(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    // Lead bytes 0xC0 and 0xC1 are left out since they could only start overlong forms.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and encoded surrogates are refused. E0 80 AF would give
  // 0x2F, below the minimum 0x800, so it does not turn into "/". ED A0 80 would give 0xD800;
  // refusing it means that a lone surrogate in decoded text can only be an escaped byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The lead byte carries the length and the top bits, and each later byte carries six more: U+00E9
// becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Only 0x80 to 0xFF need escapes, because a byte below 0x80 always decodes by itself.
bool IsEscape(char16_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

// Walks a UTF-16 text; calls onCode(cp) for each scalar value and onLone(unit) for each lone
// surrogate.
template <class OnCode, class OnLone>
void Walk(std::u16string_view t, OnCode onCode, OnLone onLone) {
  for (size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    // Pairs are tested first, so the low half of a valid pair is never handed to onLone, even when
    // its value lies in the escape range. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      onCode(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(t[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      onLone(c);
    } else {
      onCode(c);
    }
  }
}

}  // namespace

std::u16string Utf8ToU16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t len = SequenceLength(s, i, cp);
    if (len == 0) {
      out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(s[i]));
      // Only the bad byte is consumed, and the next one is tried as a fresh start: C3 41 becomes
      // U+DCC3 followed by "A".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // High surrogates are written only here, directly before their low half, so an escape can
      // never join one to form a false pair on the way back.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string U16ToUtf8(std::u16string_view t) {
  // Names are mostly ASCII: the leading run of it is copied unit for unit.
  size_t ascii = 0;
  while (ascii < t.size() && t[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(t[i]);
  if (ascii == t.size()) return out;
  t.remove_prefix(ascii);
  // The room reserved is only an estimate; the string still grows if the text needs more.
  out.reserve(ascii + t.size() + t.size() / 2);
  Walk(
      t, [&](char32_t cp) { AppendUtf8(out, cp); },
      [&](char16_t unit) {
        // An escape goes out as its single raw byte, not as UTF-8: U+DCE9 becomes E9.
        if (IsEscape(unit))
          out += static_cast<char>(unit - kEscapeBase);
        else
          AppendUtf8(out, 0xFFFD);
      });
  return out;
}

bool TryU16ToUtf8Strict(std::u16string_view t, std::string& out) {
  out.clear();
  bool ok = true;
  // A lone surrogate only clears the flag; the walk goes on and leaves that unit out of the
  // output.
  Walk(
      t, [&](char32_t cp) { AppendUtf8(out, cp); }, [&](char16_t) { ok = false; });
  return ok;
}

bool HasEscapedBytes(std::u16string_view t) {
  bool found = false;
  Walk(
      t, [](char32_t) {}, [&](char16_t unit) { found = found || IsEscape(unit); });
  return found;
}

std::u16string ShownHostPath(std::string_view hostPath) {
  std::u16string text = Utf8ToU16(hostPath);
  for (size_t i = 0; i < text.size(); ++i) {
    // A low half may look like an escape: U+1F480 is D83D DC80. Without this check the second unit
    // would be replaced and the character broken.
    const bool afterHigh = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
    if (text[i] >= 0xDC80 && text[i] <= 0xDCFF && !afterHigh) text[i] = 0xFFFD;
  }
  return text;
}
