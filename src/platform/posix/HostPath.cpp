// Engine-path <-> host-path conversion on POSIX.
#include "platform/HostPath.h"

#include <vector>

#include "platform/FileSystem.h"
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

std::optional<std::string> AbsoluteHostPath(std::string_view hostPath) {
  std::string full;
  if (hostPath.empty() || hostPath.front() != '/') {
    const std::optional<std::string> cwd = HostPathOf(GetCurrentDir());
    if (!cwd || cwd->empty()) return std::nullopt;
    full = *cwd + "/";
  }
  full += hostPath;

  // Rebuild from the components, leaving out the empty ones and ".".
  std::vector<std::string_view> parts;
  const std::string_view all(full);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('/', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view part = all.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  std::string clean;
  clean.reserve(full.size() + 1);
  for (const std::string_view part : parts) {
    clean.push_back('/');
    clean.append(part.data(), part.size());
  }
  if (parts.empty()) clean.push_back('/');
  return clean;
}

std::optional<std::u16string> AbsoluteEnginePath(std::string_view hostPath) {
  const std::optional<std::string> host = AbsoluteHostPath(hostPath);
  if (!host) return std::nullopt;
  return EnginePathOf(*host);
}

bool NamesDevice(std::u16string_view) { return false; }
