// The host's half of CodePages.h: what each host's own tables answer (posix/CodePages.cpp over
// glibc's iconv, win32/CodePages.cpp over the system's conversions). The rest of the unit, the
// same for every host, is written once on top of it (CodePagePair.cpp, CodePages.cpp). Only
// src/platform includes this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether the host converts this code page (a pair in SORVANE_CODEPAGES names only such pages).
bool HostHasCodePage(unsigned codePage);

// The pair the host's own settings choose, SORVANE_CODEPAGES aside.
void HostOwnCodePagePair(unsigned& ansi, unsigned& oem);

// The bytes the host's table gives one character (one code point as UTF-16 units, neither ASCII
// nor half a pair): its own bytes, or with `bestFit` those of a look-alike. Nothing when the
// table has none (the host fell back on the default character). The bytes need not decode back
// to the character: the caller checks what it needs.
std::optional<std::string> HostEncodeCharacter(std::u16string_view ch, unsigned codePage,
                                               bool bestFit);

// A conversion of the whole text that the host makes at once instead of character by character
// (Windows: UTF-8). True when it made it, with `exact` false when something had to be replaced;
// false when the text is to go character by character.
bool HostEncodeWhole(std::u16string_view text, unsigned codePage, std::string& out, bool& exact);
