// Name-byte classification and the OEM-text heuristic with its table of DOS code pages.
#include "zip/SvCharset.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// For each DOS code page: the 8-bit bytes that are letters in the matching Windows (ANSI) code
// page, and those that are letters in the DOS (OEM) code page, as hex bytes and ranges.
struct TOemLetters {
  unsigned codePage;
  const char* ansiLetters;
  const char* oemLetters;
};

constexpr TOemLetters kOemLetterTable[] = {
    {437, "8A 8C 8E 9A 9C 9E-9F B5 C0-D6 D8-F6 F8-FF", "80-9A A0-A5 E0-EB ED-EE"},
    {720, "81 8A 8C-90 98 9A 9C 9F AA B5 C0-D6 D8-EF F4 F9 FB-FC FF",
     "82-83 85 87-8C 93 95-9B 9D-AD E0-EF"},
    {737, "A2 B5 B8-BA BC BE-D1 D3-FE", "80-AF E0-F0 F4-F5"},
    {775, "A8 AA AF B8 BA BF-D6 D8-F6 F8-FE",
     "80-95 97-9B 9D A0-A5 AD B5-B8 BD-BE C6-C7 CF-D8 E0-EE"},
    {850, "8A 8C 8E 9A 9C 9E-9F C0-D6 D8-F6 F8-FF", "80-9B 9D A0-A5 B5-B7 C6-C7 D0-D8 DE E0-ED"},
    {852, "8A 8C-8F 9A 9C-9F A3 A5 AA AF B3 B9-BA BC BE-D6 D8-F6 F8-FE",
     "80-9D 9F-A9 AB-AD B5-B8 BD-BE C6-C7 D0-D8 DD-DE E0-EE FB-FD"},
    {855, "80-81 83 8A 8C-90 9A 9C-9F A1-A3 A5 A8 AA AF B2-B4 B8 BA BC-FF",
     "80-AD B5-B8 BD-BE C6-C7 D0-D8 DD-DE E0-EE F1-FC"},
    {857, "8A 8C 9A 9C 9F C0-D6 D8-F6 F8-FF", "80-9B 9D-A7 B5-B7 C6-C7 D2-D4 D6-D8 DE E0-E6 E9-ED"},
    {862, "B5 D4-D6 E0-FA", "80-9A A0-A5 E0-EB ED-EE"},
    {866, "80-81 83 8A 8C-90 9A 9C-9F A1-A3 A5 A8 AA AF B2-B5 B8 BA BC-FF", "80-AF E0-F7"},
};

// Bytes 0x80..0xFF as bit positions 0..127.
using TByteSet = std::bitset<128>;

// Turns a list such as "9E-9F B5" into bits 0x1E, 0x1F and 0x35. The text must hold only hex
// numbers from 80 to FF, with "-" inside a range and spaces between entries: strtoul consumes
// nothing at any other character, so the loop would not advance, and bitset::set throws for a
// position past 127.
TByteSet ParseByteSet(const char* ranges) {
  TByteSet set;
  const char* p = ranges;
  while (*p) {
    char* end;
    const unsigned long first = std::strtoul(p, &end, 16);
    unsigned long last = first;
    if (*end == '-') last = std::strtoul(end + 1, &end, 16);
    for (unsigned long b = first; b <= last; ++b) set.set(b - 0x80);
    p = end;
    while (*p == ' ') ++p;
  }
  return set;
}

struct TOemSets {
  TByteSet ansi, oem;
};

// The sets are parsed once, on the first call, and stay in place for the rest of the program, so
// the returned pointer remains valid. Entry i belongs to row i of the table; null means the code
// page has no row.
const TOemSets* SetsOf(unsigned oemCodePage) {
  static const auto sets = [] {
    std::array<TOemSets, std::size(kOemLetterTable)> s;
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = {ParseByteSet(kOemLetterTable[i].ansiLetters),
              ParseByteSet(kOemLetterTable[i].oemLetters)};
    return s;
  }();
  for (size_t i = 0; i < std::size(kOemLetterTable); ++i)
    if (kOemLetterTable[i].codePage == oemCodePage) return &sets[i];
  return nullptr;
}

}  // namespace

int ClassifyNameBytes(std::string_view bytes) {
  int result = kNameAscii;
  int pending = 0;
  for (const char ch : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the comparisons below.
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x80) result = kNameEightBit;
    if (pending == 0) {
      if (b < 0x80) continue;
      if (b <= 0xC1 || b >= 0xF5) return result;  // stray continuation, overlong lead, too big
      pending = b <= 0xDF ? 1 : b <= 0xEF ? 2 : 3;
    } else {
      // A lead byte has already set the result to kNameEightBit, so a broken sequence reports
      // that.
      if (b < 0x80 || b > 0xBF) return result;
      --pending;
    }
  }
  // A sequence cut off by the end of the name leaves pending above 0 and stays kNameEightBit: C3
  // A9 gives kNameUtf8, C3 alone does not.
  if (pending == 0 && result == kNameEightBit) result = kNameUtf8;
  return result;
}

// With code page 437, byte 81 is a letter only in the OEM set and gives true; E1 is in both sets,
// so alone it gives false; 9C is not an OEM letter and ends the test with false whatever else the
// name holds.
bool LooksLikeOemText(std::string_view bytes, unsigned oemCodePage) {
  const TOemSets* sets = SetsOf(oemCodePage);
  if (!sets) return false;
  bool outsideAnsi = false;
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) continue;
    if (!sets->oem.test(b - 0x80)) return false;
    if (!sets->ansi.test(b - 0x80)) outsideAnsi = true;
  }
  return outsideAnsi;
}
