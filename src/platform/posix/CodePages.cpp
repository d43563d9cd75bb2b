// The host's code-page tables through glibc's iconv, and the ANSI/OEM pair of the locale
// (CodePageHost.h; the conversion of whole texts and SORVANE_CODEPAGES are the same for every
// host and written once, in CodePages.cpp and CodePagePair.cpp).
//
// The engine needs the conversions Windows makes, and glibc differs from Windows in a few
// places, which this unit evens out:
//  - Several characters share one byte sequence in glibc's encoders (CP932 maps both U+301C
//    and U+FF5E to 0x8160, U+00A5 to 0x5C, ...), while Windows decodes each sequence to one
//    character only; the decoder below decodes as Windows does, and a strict conversion keeps
//    only bytes that decode back to the character.
//  - Decoding follows Windows: single-byte code pages go byte by byte through a 256-entry
//    table (glibc's CP1255 and CP1258 decoders would otherwise combine a letter with the
//    accent that follows it); CP932's single bytes 0x80, 0xA0 and 0xFD-0xFF, which glibc
//    lacks, decode as Windows decodes them.
//  - glibc has no CP720 (Arabic DOS); its table is built in here.
//  - Best fit is glibc's transliteration (//TRANSLIT), which knows fewer look-alikes than
//    Windows' best-fit tables; a character it cannot place becomes "?" and counts as replaced
//    (a "?" that was in the text counts as converted).
#include "platform/CodePages.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/CodePageHost.h"

namespace {

constexpr char16_t kReplacementChar = 0xFFFD;
constexpr unsigned kUtf8CodePage = 65001;
constexpr const char* kUtf16Host =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// CP720 (Arabic DOS), bytes 0x80-0xFF; 0x00-0x7F are ASCII.
constexpr std::array<char16_t, 128> kCp720High = {
    0x0080, 0x0081, 0x00E9, 0x00E2, 0x0084, 0x00E0, 0x0086, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x008D, 0x008E, 0x008F, 0x0090, 0x0651, 0x0652, 0x00F4, 0x00A4, 0x0640, 0x00FB, 0x00F9,
    0x0621, 0x0622, 0x0623, 0x0624, 0x00A3, 0x0625, 0x0626, 0x0627, 0x0628, 0x0629, 0x062A, 0x062B,
    0x062C, 0x062D, 0x062E, 0x062F, 0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x0641, 0x00B5, 0x0642, 0x0643, 0x0644, 0x0645, 0x0646,
    0x0647, 0x0648, 0x0649, 0x064A, 0x2261, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F, 0x0650, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// CP932 single bytes that Windows decodes and glibc does not.
struct ByteMapping {
  uint8_t byte;
  char16_t ch;
};
constexpr ByteMapping kCp932Extra[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};

bool IsDoubleByte(unsigned cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

std::string IconvName(unsigned cp) {
  return cp == kUtf8CodePage ? std::string("UTF-8") : "CP" + std::to_string(cp);
}

// One iconv descriptor, closed on destruction; invalid when glibc lacks the conversion.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : FHandle(::iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (Valid()) ::iconv_close(FHandle);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; nothing when any part fails.
  std::optional<std::string> Whole(std::string_view in) {
    if (!Valid()) return std::nullopt;
    std::string out;
    int error = 0;
    Convert(in, out, error, /*flush=*/true);
    if (error != 0) return std::nullopt;
    return out;
  }

  // Converts as much of `in` as possible into `out`; returns the number of bytes consumed and
  // sets `error` to the errno of the stop (0 when everything was converted).
  size_t Some(std::string_view in, std::string& out, int& error) {
    return Convert(in, out, error, /*flush=*/false);
  }

 private:
  // Converts `in` from the initial state, appending to `out`, until all is converted or a byte
  // sequence cannot be; with `flush` the output then returns to the initial state as well.
  size_t Convert(std::string_view in, std::string& out, int& error, bool flush) {
    ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    std::string buffer(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    error = 0;
    if (::iconv(FHandle, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) ||
        (flush && ::iconv(FHandle, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)))
      error = errno;
    out.append(buffer.data(), buffer.size() - dstLeft);
    return in.size() - srcLeft;
  }

  iconv_t FHandle;
};

std::string Utf16Bytes(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::u16string FromUtf16Bytes(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// Everything one code page needs, built once.
class CodePage {
 public:
  explicit CodePage(unsigned cp)
      : FCodePage(cp),
        FEncoder(IconvName(cp), kUtf16Host),
        FTranslit(cp == 720 ? std::string("ASCII//TRANSLIT") : IconvName(cp) + "//TRANSLIT",
                  kUtf16Host),
        FDecoder(kUtf16Host, IconvName(cp)) {
    FDoubleByte = IsDoubleByte(cp) || cp == kUtf8CodePage;
    if (!FDoubleByte) BuildByteTable();
  }

  bool Supported() const { return FCodePage == 720 || FDecoder.Valid(); }

  std::u16string Decode(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    if (!FDoubleByte) {
      for (unsigned char b : bytes) out += FByteTable[b];
      return out;
    }
    if (!FDecoder.Valid()) {
      for (unsigned char b : bytes) out += b < 0x80 ? char16_t(b) : kReplacementChar;
      return out;
    }
    std::string converted;
    while (!bytes.empty()) {
      int error = 0;
      const size_t used = FDecoder.Some(bytes, converted, error);
      bytes.remove_prefix(used);
      if (bytes.empty()) break;
      out += FromUtf16Bytes(converted);
      converted.clear();
      // An undecodable byte: Windows' own mapping where glibc lacks one, else U+FFFD; the
      // next byte is read afresh (it may be a character of its own).
      out += ExtraByte(static_cast<uint8_t>(bytes[0])).value_or(kReplacementChar);
      bytes.remove_prefix(1);
    }
    out += FromUtf16Bytes(converted);
    return out;
  }

  // The encoder's bytes of one character (one code point as UTF-16 units).
  std::optional<std::string> Encode(std::u16string_view ch) {
    if (std::optional<std::string> bytes = ExtraChar(ch)) return bytes;
    return FCodePage == 720 ? EncodeByTable(ch) : FEncoder.Whole(Utf16Bytes(ch));
  }

  // The transliteration's bytes of one character: a look-alike, or "?" where it knows none.
  std::optional<std::string> EncodeBestFit(std::u16string_view ch) {
    return FTranslit.Whole(Utf16Bytes(ch));
  }

 private:
  void BuildByteTable() {
    for (unsigned b = 0; b < 256; ++b) {
      if (FCodePage == 720) {
        FByteTable[b] = b < 0x80 ? char16_t(b) : kCp720High[b - 0x80];
        continue;
      }
      const char byte = static_cast<char>(b);
      std::optional<std::string> u = FDecoder.Whole(std::string_view(&byte, 1));
      if (u && u->size() == 2) {
        FByteTable[b] = FromUtf16Bytes(*u)[0];
      } else {
        FByteTable[b] = b < 0x80 ? char16_t(b) : kReplacementChar;
      }
    }
  }

  std::optional<std::string> EncodeByTable(std::u16string_view ch) {
    if (ch.size() != 1) return std::nullopt;
    for (unsigned b = 0; b < 256; ++b)
      if (FByteTable[b] == ch[0]) return std::string(1, static_cast<char>(b));
    return std::nullopt;
  }

  std::optional<char16_t> ExtraByte(uint8_t b) const {
    if (FCodePage == 932)
      for (const ByteMapping& m : kCp932Extra)
        if (m.byte == b) return m.ch;
    return std::nullopt;
  }

  std::optional<std::string> ExtraChar(std::u16string_view ch) const {
    if (FCodePage == 932 && ch.size() == 1)
      for (const ByteMapping& m : kCp932Extra)
        if (m.ch == ch[0]) return std::string(1, static_cast<char>(m.byte));
    return std::nullopt;
  }

  unsigned FCodePage;
  bool FDoubleByte = false;
  std::array<char16_t, 256> FByteTable{};
  Iconv FEncoder;
  Iconv FTranslit;
  Iconv FDecoder;
};

// The code pages in use, created on first use and kept for the life of the process. iconv
// descriptors carry state, so every conversion holds the lock.
std::mutex gLock;

CodePage& CodePageOf(unsigned cp) {
  static std::map<unsigned, std::unique_ptr<CodePage>> pages;
  std::unique_ptr<CodePage>& page = pages[cp];
  if (!page) page = std::make_unique<CodePage>(cp);
  return *page;
}

struct Pair {
  unsigned ansi, oem;
};
constexpr Pair kDefaultPair{1252, 437};

// The pair Windows uses for a locale name such as "ja_JP.UTF-8" or "sr_RS@latin".
Pair PairOfLocale(std::string_view locale) {
  const size_t end = locale.find_first_of(".@");
  const std::string_view tag = locale.substr(0, end);
  const std::string_view language = tag.substr(0, tag.find('_'));
  const std::string_view territory =
      tag.find('_') == std::string_view::npos ? std::string_view() : tag.substr(tag.find('_') + 1);
  const bool latinScript = locale.find("@latin") != std::string_view::npos;

  struct Entry {
    const char* languages;  // space-separated
    Pair pair;
  };
  static constexpr Entry kTable[] = {
      {"ja", {932, 932}},
      {"ko", {949, 949}},
      {"en", {1252, 437}},
      {"de fr es it pt nl da sv nb nn no fi is ca gl eu ga af fo lb rm br oc fy gd cy ms id sw",
       {1252, 850}},
      {"cs pl hu sk sl hr ro sq bs", {1250, 852}},
      {"ru uk bg be mk kk ky tt", {1251, 866}},
      {"el", {1253, 737}},
      {"tr az", {1254, 857}},
      {"he yi", {1255, 862}},
      {"ar fa ur", {1256, 720}},
      {"lt lv et", {1257, 775}},
      {"vi", {1258, 1258}},
      {"th", {874, 874}},
  };
  if (language == "zh")
    return territory == "TW" || territory == "HK" || territory == "MO" ? Pair{950, 950}
                                                                       : Pair{936, 936};
  if (language == "sr") return latinScript ? Pair{1250, 852} : Pair{1251, 855};
  if (language.empty()) return kDefaultPair;
  for (const Entry& e : kTable) {
    std::string_view list = e.languages;
    while (!list.empty()) {
      const size_t space = list.find(' ');
      if (list.substr(0, space) == language) return e.pair;
      list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
    }
  }
  return kDefaultPair;
}

// The pair of the first of LC_ALL, LC_CTYPE and LANG that is set.
Pair LocalePair() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    const std::string_view locale = value;
    if (locale == "C" || locale == "POSIX" || locale.substr(0, 2) == "C.") return kDefaultPair;
    return PairOfLocale(locale);
  }
  return kDefaultPair;
}

}  // namespace

std::string CodePageOrigin() { return "the locale (LC_ALL, LC_CTYPE, LANG)"; }

bool HostHasCodePage(unsigned codePage) {
  std::lock_guard<std::mutex> lock(gLock);
  return CodePageOf(codePage).Supported();
}

void HostOwnCodePagePair(unsigned& ansi, unsigned& oem) {
  const Pair pair = LocalePair();
  ansi = pair.ansi;
  oem = pair.oem;
}

std::optional<std::string> HostEncodeCharacter(std::u16string_view ch, unsigned codePage,
                                               bool bestFit) {
  std::lock_guard<std::mutex> lock(gLock);
  CodePage& page = CodePageOf(codePage);
  return bestFit ? page.EncodeBestFit(ch) : page.Encode(ch);
}

// glibc converts UTF-8 like any other code page, character by character.
bool HostEncodeWhole(std::u16string_view, unsigned, std::string&, bool&) { return false; }

std::u16string DecodeCodePage(std::string_view bytes, unsigned codePage) {
  std::lock_guard<std::mutex> lock(gLock);
  return CodePageOf(codePage).Decode(bytes);
}
