// Engine-path <-> host-path conversion on POSIX.
#include "platform/HostPath.h"

#include <sys/stat.h>

#include <cstdlib>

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

namespace {

// The folder part of an absolute host path ("/" for a name in the root).
void DropLastComponent(std::string& path) {
  const size_t slash = path.rfind('/');
  path.erase(slash == 0 ? 1 : slash);
}

}  // namespace

std::optional<std::string> AbsoluteHostPath(std::string_view hostPath) {
  std::string full;
  if (hostPath.empty() || hostPath.front() != '/') {
    const std::optional<std::string> cwd = HostPathOf(GetCurrentDir());
    if (!cwd || cwd->empty()) return std::nullopt;
    full = *cwd + "/";
  }
  full += hostPath;

  // Rebuild from the components, leaving out the empty ones and ".", and resolving ".." as the
  // system does: the parent of what the path so far names. Where that is a folder reached by
  // its own name, the parent is the path without its last component; where it is a link, the
  // parent is that of the folder the link leads to, which only the system can tell. When the
  // path so far names no folder, ".." and everything after it stay as written: the path names
  // nothing, and whoever opens it learns why.
  std::string clean = "/";
  const std::string_view all(full);
  size_t start = 0;
  bool resolving = true;
  while (start <= all.size()) {
    size_t end = all.find('/', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view part = all.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && resolving) {
      if (clean == "/") continue;  // the root is its own parent
      struct stat st;
      if (::lstat(clean.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(clean.c_str(), nullptr)) {
          clean = real;
          std::free(real);
        }
      }
      if (::lstat(clean.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        DropLastComponent(clean);
        continue;
      }
      resolving = false;
    }
    if (clean.back() != '/') clean.push_back('/');
    clean.append(part.data(), part.size());
  }
  return clean;
}

std::optional<std::u16string> AbsoluteEnginePath(std::string_view hostPath) {
  const std::optional<std::string> host = AbsoluteHostPath(hostPath);
  if (!host) return std::nullopt;
  return EnginePathOf(*host);
}

bool NamesDevice(std::u16string_view) { return false; }
