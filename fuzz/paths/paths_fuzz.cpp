// Fuzz target for the pure path routines, the host-text conversion, the code pages and the
// CRC: arbitrary bytes as host text and as UTF-16 text; the invariants each routine promises
// are checked, and a broken one aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/SvUtils.h"
#include "platform/CodePages.h"
#include "platform/Crc32.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

namespace {

// Aborts with the line of the broken invariant.
#define Check(condition) \
  ((condition) ? void(0) \
               : (std::fprintf(stderr, "invariant broken at line %d\n", __LINE__), std::abort()))

void PathInvariants(const std::u16string& s) {
  const int kind = PathKind(s);
  Check(kind >= 0 && kind <= 2);
  std::u16string drive, dir, name;
  SplitPath(s, drive, dir, name);
  Check(drive.size() + dir.size() + name.size() <= s.size() + 1);
  Check(StripDrive(s) == dir + name);
  const std::u16string dots = StripDots(s);
  Check(dots.size() <= s.size() && dots.compare(0, 3, u"..\\") != 0);
  Check(NthBackslashPos(s, 3) <= static_cast<int>(s.size()));
  std::vector<std::u16string> parts;
  SplitPathParts(s, parts);
  for (const std::u16string& p : parts) Check(!p.empty() && p.find(u'\\') == std::u16string::npos);
  const std::u16string expanded = ExpandFileName(s, u"\\base\\dir");
  Check(s.empty() || PathKind(expanded) >= 1);
  Check(ExpandFileName(expanded, u"\\elsewhere") == expanded);  // already absolute
  // The matcher must terminate quickly on any pattern, also with many "*".
  const size_t half = s.size() / 2;
  const std::u16string source = s.substr(0, half), pattern = s.substr(half);
  const bool m = WildcardMatch(source, 1, pattern, 1);
  if (pattern == u"*" && !source.empty()) Check(m);
  if (pattern == source) Check(m);
  FileNameMatches(source, pattern);
}

void CodePageInvariants(const std::u16string& text) {
  for (unsigned cp : {932u, 1252u, 437u, 1258u, 950u}) {
    std::string bytes;
    // A strict success means the bytes read back as exactly the text.
    if (TryEncodeName(text, cp, false, bytes)) Check(DecodeCodePage(bytes, cp) == text);
    std::string fitted;
    TryEncodeName(text, cp, true, fitted);
    DecodeCodePage(fitted, cp);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Host text: every byte string survives the trip through UTF-16.
  const std::u16string host = Utf8ToU16(bytes);
  Check(U16ToUtf8(host) == bytes);
  if (std::optional<std::u16string> engine = EnginePathOf(bytes)) {
    // Every host path the engine can address stays reachable and keeps its form.
    const std::optional<std::string> back = HostPathOf(*engine);
    Check(back && EnginePathOf(*back) == engine);
#if !defined(_WIN32)  // a POSIX host path never names a drive; a Windows one may
    Check(PathKind(*engine) != 2);
#endif
  }
  PathInvariants(host);
  CodePageInvariants(host);
  DecodeCodePage(bytes, 932);
  DecodeCodePage(bytes, 936);

  // The same bytes as UTF-16 units (unpaired surrogates included).
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  PathInvariants(units);
  CodePageInvariants(units);
  UpperCaseFull(units);

  Check(UpdateCrc32Register(0x12345678u, data, size) ==
        UpdateCrc32RegisterPortable(0x12345678u, data, size));
  return 0;
}
