// The host's half of FileSystem.h where the other half is the same for every host: the folder
// walk (FolderWalk.cpp) stands on the host's start of a walk and its listing of one folder,
// whose entries come classified as the walk needs them; and the folder searches of both hosts
// share the mask's split and the attribute filter. Only src/platform includes this header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/FileSystem.h"

// ---- The folder search ------------------------------------------------------------------------

// The attribute filter of the folder search: an entry with none of hidden, system, directory
// passes; one with any of them passes only when that bit is also in `filter`.
inline bool PassesFilter(uint32_t entryAttr, uint32_t filter) {
  constexpr uint32_t kSpecial = faHidden | faSysFile | faDirectory;
  return (entryAttr & kSpecial & ~filter) == 0;
}

inline bool HasWildcards(std::u16string_view name) {
  return name.find_first_of(u"*?") != std::u16string_view::npos;
}

// A search mask split after its last separator (one of `separators`) into the folder part, with
// that separator, and the name part; without one, all of it is the name.
inline void SplitMask(const std::u16string& mask, const char16_t* separators,
                      std::u16string& folder, std::u16string& name) {
  const size_t sep = mask.find_last_of(separators);
  folder = sep == std::u16string::npos ? u"" : mask.substr(0, sep + 1);
  name = sep == std::u16string::npos ? mask : mask.substr(sep + 1);
}

// ---- The folder walk --------------------------------------------------------------------------

// A folder as the host names it (POSIX: its host path; Windows: its system path), and the
// separator of the paths a walk shows in TPassedOver.
#if defined(_WIN32)
using THostFolderPath = std::wstring;
inline constexpr char kShownSeparator = '\\';
#else
using THostFolderPath = std::string;
inline constexpr char kShownSeparator = '/';
#endif

// The identity of a folder: device and inode (Windows: volume serial number and file index).
using TFolderIdentity = std::pair<uint64_t, uint64_t>;

// When the walk marks a folder as entered. POSIX: as it opens it, by the identity of the open
// folder itself (what a rename between listing and opening cannot change); a folder that two
// links lead to is walked through the link the walk enters first. Windows, which lists a
// folder without opening it: as it lists it, by the identity its entry gives; a folder that
// two links lead to is walked through the link listed first.
#if defined(_WIN32)
inline constexpr bool kMarkedOnOpening = false;
#else
inline constexpr bool kMarkedOnOpening = true;
#endif

// The folder a walk starts from, or why nothing can be walked.
struct TWalkStart {
  std::optional<TPassedOver> Failure;  // when set, the walk ends with this report
  THostFolderPath Path;
  std::u16string Engine;  // the folder's engine path as the walk names it (no final separator)
  std::optional<TFolderIdentity> Identity;  // hosts that mark folders as they list them
};
TWalkStart HostWalkStart(const std::u16string& dir);

// How a walk names a folder it cannot list (POSIX also one it opens again), before the final
// separator: POSIX by its host path, Windows by its engine path as the walk reached it.
std::string HostShownFolder(const THostFolderPath& path, const std::u16string& engine);

// One entry of a listed folder, links followed: something the walk passes over, or a folder.
// Files that a search for "*.*" without hidden and system files takes are not listed.
struct TWalkEntry {
  std::optional<TPassedOver> Passed;  // when set, the entry is passed over for this reason
  // A folder:
  std::string Shown;  // its path in TPassedOver, before the final separator
  THostFolderPath Path;
  std::optional<std::u16string> Name;  // its engine name; nothing when the engine cannot address it
  TFolderIdentity Identity;
};

// The listing of one folder, open while the object lives.
class THostFolderListing {
 public:
  explicit THostFolderListing(const THostFolderPath& path);
  ~THostFolderListing();
  THostFolderListing(const THostFolderListing&) = delete;
  THostFolderListing& operator=(const THostFolderListing&) = delete;

  // 0 while the listing goes well; else the system's error code (errno): right after the
  // opening when the folder cannot be listed, after the last entry when the listing broke off.
  int Error() const;
  // Hosts that mark folders on opening: the identity of the open folder; nothing when it cannot
  // be told.
  std::optional<TFolderIdentity> Identity() const;
  // The next entry the walk has to look at; false after the last.
  bool Next(TWalkEntry& entry);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
