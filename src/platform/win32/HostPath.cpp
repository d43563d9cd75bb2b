// Engine paths are Windows paths: the host form is their UTF-8 text, and an argument becomes
// absolute as the system makes it (GetFullPathNameW), unless it names an entry exactly as
// written.
#include "platform/HostPath.h"

#include "platform/win32/Win32.h"

#include "platform/FileSystem.h"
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
  // A path to an entry that exists under exactly that spelling keeps it (a dropped or typed
  // "notes." or "aux.txt", also relative to the current folder); any other is read by the
  // Win32 rules, as the shell reads a typed path ("notes." is "notes").
  std::u16string exact = path;
  const bool relative = path[0] != u'\\' && !(path.size() >= 2 && path[1] == u':');
  if (relative) {
    exact = GetCurrentDir();
    if (!exact.empty() && exact.back() != u'\\') exact += u'\\';
    exact += path;
  }
  std::wstring system = win32::SystemPath(exact);
  if (::GetFileAttributesW(system.c_str()) == INVALID_FILE_ATTRIBUTES)
    system = win32::FullPath(path);
  std::u16string full = win32::EngineFormOf(system);
  // A trailing separator goes, except after a drive ("C:\") or a share's root.
  while (full.size() > 3 && full.back() == u'\\') full.pop_back();
  return full;
}

std::optional<std::string> AbsoluteHostPath(std::string_view hostPath) {
  const std::optional<std::u16string> engine = AbsoluteEnginePath(hostPath);
  if (!engine) return std::nullopt;
  return HostPathOf(*engine);
}

bool NamesDevice(std::u16string_view enginePath) {
  // GetFullPathNameW gives a device name its "\\.\" form.
  return enginePath.starts_with(u"\\\\.\\");
}
