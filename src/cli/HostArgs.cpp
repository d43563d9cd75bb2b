// Absolute host and engine paths for command-line arguments.
#include "cli/HostArgs.h"

#include <vector>

#include "platform/FileSystem.h"
#include "platform/HostPath.h"

// Makes a path absolute by text work on its components alone, so the path need not exist, and
// hands the result on for the engine form. An empty path counts as relative and gives the current
// folder.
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
  // With "/a/" the last round starts at 3, the size, finds an empty part and drops it; start then
  // becomes 4 and the loop ends.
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
  // "/" leaves no parts and would otherwise come out empty.
  if (parts.empty()) clean.push_back('/');
  return clean;
}

std::optional<std::u16string> AbsoluteEnginePath(std::string_view hostPath) {
  const std::optional<std::string> host = AbsoluteHostPath(hostPath);
  if (!host) return std::nullopt;
  return EnginePathOf(*host);
}
