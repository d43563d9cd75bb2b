// Engine paths are Windows paths: the host form is their UTF-8 text, and an argument becomes
// absolute as the system makes it (GetFullPathNameW).
#include "platform/HostPath.h"

#include "platform/win32/Win32.h"

#include "platform/Text.h"

std::optional<std::string> HostPathOf(std::u16string_view enginePath) {
  return U16ToUtf8(enginePath);
}

std::optional<std::u16string> EnginePathOf(std::string_view hostPath) {
  std::u16string path = Utf8ToU16(hostPath);
  for (char16_t& c : path)
    if (c == u'/') c = u'\\';
  return path;
}

std::optional<std::u16string> AbsoluteEnginePath(std::string_view hostPath) {
  const std::u16string path = *EnginePathOf(hostPath.empty() ? std::string_view(".") : hostPath);
  std::u16string full = win32::EngineFormOf(win32::SystemPath(path));
  // A trailing separator goes, except after a drive ("C:\") or a share's root.
  while (full.size() > 3 && full.back() == u'\\') full.pop_back();
  return full;
}

std::optional<std::string> AbsoluteHostPath(std::string_view hostPath) {
  const std::optional<std::u16string> engine = AbsoluteEnginePath(hostPath);
  if (!engine) return std::nullopt;
  return HostPathOf(*engine);
}
