// Printable names, terminal widths and messages of the command-line driver.
#include "cli/CliText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/HostPath.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace {

constexpr int kStandardError = 2;

// Marks and overrides that change the direction of the text around them: shown as they are,
// they could make a name read as another one ("txt.exe" written backwards).
bool IsBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Characters that show as nothing (a soft hyphen, a zero-width space, a byte-order mark) or
// end a line without being a control character.
bool IsInvisibleOrBreak(char16_t c) {
  return c == 0x00AD || c == 0x200B || c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

void AppendHex(std::u16string& out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(static_cast<char16_t>(kHex[(value >> shift) & 15]));
}

std::u16string Escaped(std::u16string_view text, bool backslash) {
  std::u16string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      clean.push_back(c);
      clean.push_back(text[++i]);
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      clean += u"\\x";
      AppendHex(clean, c - 0xDC00u, 2);
    } else if (high || low || IsBidiControl(c) || IsInvisibleOrBreak(c)) {
      clean += u"\\u";
      AppendHex(clean, c, 4);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      clean += u"\\x";
      AppendHex(clean, c, 2);
    } else if (c == u'\\' && backslash) {
      clean += u"\\\\";
    } else {
      clean.push_back(c);
    }
  }
  return clean;
}

// East Asian Wide (W) and Fullwidth (F) code points of Unicode 15, as closed ranges.
struct TRange {
  char32_t First, Last;
};
constexpr TRange kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x16FF0, 0x16FF1},
    {0x17000, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFFE}, {0x1B000, 0x1B2FB},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251},
    {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF},
    {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB},
    {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

int CodePointColumns(char32_t c) {
  const auto* range = std::lower_bound(std::begin(kWide), std::end(kWide), c,
                                       [](const TRange& r, char32_t v) { return r.Last < v; });
  return range != std::end(kWide) && range->First <= c ? 2 : 1;
}

// The code points of UTF-8 text with the byte offset each begins at; a byte that begins no
// sequence counts as a character of its own.
struct TCodePoint {
  char32_t Value;
  size_t Offset;
};
std::vector<TCodePoint> CodePoints(std::string_view utf8) {
  std::vector<TCodePoint> points;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + length > utf8.size()) length = 1;
    char32_t value = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) value = (value << 6) | (utf8[i + k] & 0x3F);
    points.push_back({value, i});
    i += length;
  }
  return points;
}

}  // namespace

std::string Printable(std::u16string_view text) { return U16ToUtf8(Escaped(text, false)); }

std::string ListedName(std::u16string_view text) { return U16ToUtf8(Escaped(text, true)); }

std::string ShownPath(std::u16string_view enginePath) {
  const std::optional<std::string> host = HostPathOf(enginePath);
  return Printable(host ? Utf8ToU16(*host) : std::u16string(enginePath));
}

std::string ShownArgument(std::string_view hostBytes) { return Printable(Utf8ToU16(hostBytes)); }

int TextColumns(std::string_view utf8) {
  int columns = 0;
  for (const TCodePoint& c : CodePoints(utf8)) columns += CodePointColumns(c.Value);
  return columns;
}

std::string FitColumns(std::string_view utf8, int columns) {
  if (TextColumns(utf8) <= columns) return std::string(utf8);
  constexpr std::string_view kGap = "...";
  const int room = columns - static_cast<int>(kGap.size());
  if (room <= 0) return std::string(kGap.substr(0, static_cast<size_t>(std::max(columns, 0))));
  const std::vector<TCodePoint> points = CodePoints(utf8);
  // The end of a name tells most (the file's own name), so it gets the larger half.
  const int headRoom = room / 2;
  size_t headEnd = 0;  // code points kept at the start
  for (int used = 0; headEnd < points.size(); ++headEnd) {
    const int w = CodePointColumns(points[headEnd].Value);
    if (used + w > headRoom) break;
    used += w;
  }
  int tailRoom = room;
  for (size_t i = 0; i < headEnd; ++i) tailRoom -= CodePointColumns(points[i].Value);
  size_t tailStart = points.size();  // first code point kept at the end
  for (int used = 0; tailStart > headEnd; --tailStart) {
    const int w = CodePointColumns(points[tailStart - 1].Value);
    if (used + w > tailRoom) break;
    used += w;
  }
  const size_t headBytes = headEnd < points.size() ? points[headEnd].Offset : utf8.size();
  const size_t tailBytes = tailStart < points.size() ? points[tailStart].Offset : utf8.size();
  return std::string(utf8.substr(0, headBytes)) + std::string(kGap) +
         std::string(utf8.substr(tailBytes));
}

void Complain(const std::string& message) {
  WriteText(kStandardError, "sorvane-zip: " + message + "\n");
}
