// The walk through a folder tree, the same for every host: depth-first, a folder right before
// its own subfolders, no folder entered twice. The host lists each folder with its entries
// classified (FileSystemHost.h); what the walk passes over it reports, and goes on.
#include <set>
#include <utility>
#include <vector>

#include "platform/FileSystemHost.h"

namespace {

// A folder's path as TPassedOver shows it: with the final separator.
std::string AsFolder(std::string shown) {
  if (shown.empty() || shown.back() != kShownSeparator) shown += kShownSeparator;
  return shown;
}

}  // namespace

TFolderWalk WalkFolder(const std::u16string& dir) {
  struct TPending {
    THostFolderPath Path;
    std::u16string Engine;
  };
  TFolderWalk walk;
  TWalkStart start = HostWalkStart(dir);
  if (start.Failure) {
    walk.PassedOver.push_back(std::move(*start.Failure));
    return walk;
  }
  std::set<TFolderIdentity> entered;
  if (start.Identity) entered.insert(*start.Identity);

  // Depth-first with an explicit stack (deep trees must not exhaust the call stack); children
  // are pushed in reverse so that siblings come out in the order the folder lists them.
  std::vector<TPending> stack;
  stack.push_back({std::move(start.Path), std::move(start.Engine)});
  while (!stack.empty()) {
    const TPending current = std::move(stack.back());
    stack.pop_back();
    const auto unlistable = [&](int error) {
      walk.PassedOver.push_back({AsFolder(HostShownFolder(current.Path, current.Engine)),
                                 TPassedOverKind::Unlistable, error});
    };

    THostFolderListing listing(current.Path);
    if (listing.Error() != 0) {
      unlistable(listing.Error());
      continue;
    }
    if constexpr (kMarkedOnOpening) {
      const std::optional<TFolderIdentity> identity = listing.Identity();
      if (!identity) continue;
      if (!entered.insert(*identity).second) {
        // Reached again through a link that was listed before its twin was walked (two links to
        // one folder in the same folder): named like a link found after its folder was walked.
        walk.PassedOver.push_back({AsFolder(HostShownFolder(current.Path, current.Engine)),
                                   TPassedOverKind::FolderSeenAgain});
        continue;
      }
    }

    std::vector<TPending> children;
    std::vector<TPassedOver> passedOver;
    for (TWalkEntry entry; listing.Next(entry); entry = {}) {
      if (entry.Passed) {
        passedOver.push_back(std::move(*entry.Passed));
        continue;
      }
      // A folder reached again through a link is neither listed nor entered.
      if (entered.count(entry.Identity)) {
        passedOver.push_back({AsFolder(entry.Shown), TPassedOverKind::FolderSeenAgain});
        continue;
      }
      if constexpr (!kMarkedOnOpening) entered.insert(entry.Identity);
      if (!entry.Name) {
        passedOver.push_back({AsFolder(entry.Shown), TPassedOverKind::Unaddressable});
        continue;
      }
      std::u16string childEngine = current.Engine;
      if (childEngine.empty() || childEngine.back() != u'\\') childEngine += u'\\';
      childEngine += *entry.Name;
      children.push_back({std::move(entry.Path), std::move(childEngine)});
    }
    if (listing.Error() != 0) {
      unlistable(listing.Error());
      continue;
    }
    walk.Folders.push_back(current.Engine);
    for (TPassedOver& passed : passedOver) walk.PassedOver.push_back(std::move(passed));
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  return walk;
}
