// Engine-path <-> host-path conversion.
#include "platform/HostPath.h"

#include "platform/Text.h"

std::optional<std::string> HostPathOf(std::u16string_view enginePath) {
  if (enginePath.size() >= 2 && enginePath[1] == u':') return std::nullopt;  // drive letter
  if (enginePath.size() >= 2 && (enginePath[0] == u'\\' || enginePath[0] == u'/') &&
      (enginePath[1] == u'\\' || enginePath[1] == u'/'))
    return std::nullopt;                                                        // UNC root
  if (enginePath.find(u':') != std::u16string_view::npos) return std::nullopt;  // "C:" deeper in
  std::string host = U16ToUtf8(enginePath);
  for (char& c : host)
    if (c == '\\') c = '/';
  return host;
}

std::optional<std::u16string> EnginePathOf(std::string_view hostPath) {
  if (hostPath.find_first_of("\\:") != std::string_view::npos) return std::nullopt;
  // A run of "/" names what one "/" names; kept doubled it would read as a UNC root or an
  // absolute path in engine form.
  std::u16string path;
  for (char16_t c : Utf8ToU16(hostPath)) {
    if (c == u'/') {
      if (!path.empty() && path.back() == u'\\') continue;
      c = u'\\';
    }
    path += c;
  }
  return path;
}
