// Character-set decisions for stored ZIP names: whether name bytes are ASCII, well-formed UTF-8
// or other 8-bit text, and whether 8-bit text looks like it was written in the OEM code page
// rather than the ANSI one. The conversions themselves are the platform's (TryEncodeName,
// DecodeCodePage in platform/CodePages.h).
#pragma once

#include <string_view>

#include "platform/CodePages.h"

// The kinds ClassifyNameBytes reports.
inline constexpr int kNameAscii = 0;     // only 7-bit bytes
inline constexpr int kNameEightBit = 1;  // 8-bit bytes that are not well-formed UTF-8
inline constexpr int kNameUtf8 = 2;      // well-formed UTF-8 with at least one 8-bit byte

int ClassifyNameBytes(std::string_view bytes);

// True when every byte of 0x80 or more is a letter of the OEM code page and at least one of
// them is not a letter of the matching ANSI code page. False without 8-bit bytes and for OEM
// code pages outside the table (the single-byte DOS pages 437..866).
bool LooksLikeOemText(std::string_view bytes, unsigned oemCodePage);
inline bool LooksLikeOemText(std::string_view bytes) {
  return LooksLikeOemText(bytes, OemCodePage());
}
