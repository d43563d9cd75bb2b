// Every subfolder of a folder, as the archive's folder search wants them: the host's folder
// walk with its passed-over entries turned into an error or a list of unaddressable folders.
#include "platform/FileSystem.h"

#include "platform/Exceptions.h"
#include "platform/Text.h"

std::vector<std::u16string> ListSubdirectoriesDeep(const std::u16string& dir,
                                                   std::vector<std::string>* unaddressable) {
  TFolderWalk walk = WalkFolder(dir);
  for (TPassedOver& passed : walk.PassedOver) {
    if (passed.Kind == TPassedOverKind::Unlistable) {
      throw EInOutError(passed.Error,
                        "Cannot list folder \"" + U16ToUtf8(ShownHostPath(passed.HostPath)) + "\"");
    }
    if (passed.Kind == TPassedOverKind::Unaddressable && unaddressable)
      unaddressable->push_back(std::move(passed.HostPath));
  }
  if (!walk.Folders.empty()) walk.Folders.erase(walk.Folders.begin());
  return std::move(walk.Folders);
}
