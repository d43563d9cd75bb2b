// The pack routine: sorting the listed paths, walking the folders, driving the zipper and the
// browser, and turning every entry that did not reach the archive into a reason.
#include "components/SvPack.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "archive/SvArcTyp.h"
#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"

namespace {

constexpr char16_t kEngineSeparator = u'\\';

std::optional<std::u16string> EngineFormOf(const std::u16string& hostPath) {
  return EnginePathOf(U16ToUtf8(hostPath));
}

// An engine path as the user knows it: host form, bytes that are not UTF-8 kept as escapes.
std::u16string HostFormOf(const std::u16string& enginePath) {
  const std::optional<std::string> host = HostPathOf(enginePath);
  return host ? Utf8ToU16(*host) : enginePath;
}

// The temporary folder as the user knows it, without a trailing "/".
std::string TempFolderShown() {
  std::u16string folder = HostFormOf(TempDirectoryPath());
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  return U16ToUtf8(folder);
}

// The kind that a system error code stands for, with the system's words for the rest.
TNotArchived FromError(std::u16string path, int error) {
  switch (error) {
    case EACCES:
    case EPERM: return {std::move(path), TNotArchivedKind::PermissionDenied, {}};
    case ENAMETOOLONG: return {std::move(path), TNotArchivedKind::TooLong, {}};
    case ELOOP: return {std::move(path), TNotArchivedKind::LinkLoop, {}};
    case ENOENT: return {std::move(path), TNotArchivedKind::NotFound, {}};
    // A file another program holds without sharing (Windows); the C text of the code speaks of
    // devices.
    case EBUSY: return {std::move(path), TNotArchivedKind::InUse, {}};
    default: return {std::move(path), TNotArchivedKind::Unreadable, OsErrorText(error)};
  }
}

TNotArchived FromProbe(std::u16string path, const TPathProbe& probe) {
  switch (probe.State) {
    case TPathState::DanglingLink: return {std::move(path), TNotArchivedKind::DanglingLink, {}};
    case TPathState::LinkLoop: return {std::move(path), TNotArchivedKind::LinkLoop, {}};
    case TPathState::PermissionDenied:
      return {std::move(path), TNotArchivedKind::PermissionDenied, {}};
    case TPathState::TooLong: return {std::move(path), TNotArchivedKind::TooLong, {}};
    case TPathState::Unreachable: return FromError(std::move(path), probe.Error);
    default: return {std::move(path), TNotArchivedKind::NotFound, {}};
  }
}

TNotArchived FromPassedOver(const TPassedOver& passed) {
  std::u16string path = Utf8ToU16(passed.HostPath);
  switch (passed.Kind) {
    case TPassedOverKind::Hidden: return {std::move(path), TNotArchivedKind::Hidden, {}};
    case TPassedOverKind::Special: return {std::move(path), TNotArchivedKind::Special, {}};
    case TPassedOverKind::DanglingLink:
      return {std::move(path), TNotArchivedKind::DanglingLink, {}};
    case TPassedOverKind::LinkLoop: return {std::move(path), TNotArchivedKind::LinkLoop, {}};
    case TPassedOverKind::FolderSeenAgain:
      return {std::move(path), TNotArchivedKind::FolderSeenAgain, {}};
    case TPassedOverKind::Unaddressable:
      return {std::move(path), TNotArchivedKind::Unaddressable, {}};
    case TPassedOverKind::Unlistable:
    case TPassedOverKind::Unreachable: return FromError(std::move(path), passed.Error);
  }
  return {std::move(path), TNotArchivedKind::Unreadable, {}};
}

// The reason for an item that the archive refused or could not write; nothing when the
// refusal loses nothing (the same file under a name already taken).
std::optional<TNotArchived> FromItemFailure(const TJobItemFailure& failure) {
  if (failure.ErrorClass == ecArchiveError) {
    switch (failure.ErrorCode) {
      case kSvDuplicateNameCode:
        if (failure.SameFileStored) return std::nullopt;
        return TNotArchived{HostFormOf(failure.DiskFileName), TNotArchivedKind::NameClash, {}};
      case ESvUnaddressableName::kCode:
        // Such a name comes as the host path itself, whose "\" is part of a name.
        return TNotArchived{failure.DiskFileName, TNotArchivedKind::Unaddressable, {}};
      case kSvFileChangedCode:
        // A file of /proc or /sys seems to change as it is read: its size is made up.
        return TNotArchived{HostFormOf(failure.DiskFileName),
                            SizeIsMadeUp(failure.DiskFileName) ? TNotArchivedKind::SizeNotTold
                                                               : TNotArchivedKind::Changed,
                            {}};
      case kSvArchiveItselfCode:
        return TNotArchived{HostFormOf(failure.DiskFileName), TNotArchivedKind::ArchiveItself, {}};
      default: break;
    }
  }
  const std::u16string path = HostFormOf(failure.DiskFileName);
  if (failure.Cause) {
    try {
      std::rethrow_exception(failure.Cause);
    } catch (const ESvVMSWriteFail&) {
      return TNotArchived{path, TNotArchivedKind::TempFolder, TempFolderShown() + " is full"};
    } catch (const ESvVMSErrorOpenSwap&) {
      return TNotArchived{path, TNotArchivedKind::TempFolder,
                          TempFolderShown() + " cannot take a work file"};
    } catch (const EFOpenError&) {
      // The file could not be opened: ask the system why, once more. One that is gone now was
      // there when the folder was searched: it is lost, not a listed path that had vanished.
      if (const int error = ReadOpenError(failure.DiskFileName)) {
        if (error == ENOENT)
          return TNotArchived{path, TNotArchivedKind::Unreadable, OsErrorText(error)};
        return FromError(path, error);
      }
    } catch (const ESvFileNotFound& e) {
      // Neither opened nor described: in a folder that may be listed but not searched, the
      // file is there all the same, and the system's reason says so.
      const int error = ReadOpenError(failure.DiskFileName);
      if (error == 0 || error == ENOENT)
        return TNotArchived{path, TNotArchivedKind::Unreadable, e.what()};
      return FromError(path, error);
    } catch (const EInOutError& e) {
      return FromError(path, e.ErrorCode());
    } catch (const std::exception& e) {
      return TNotArchived{path, TNotArchivedKind::Unreadable, e.what()};
    } catch (...) {
    }
  }
  return TNotArchived{path, TNotArchivedKind::Unreadable, {}};
}

// Whether a path has a "." or ".." component.
bool HasDotComponent(std::u16string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view part = path.substr(start, end - start);
    if (part == u"." || part == u"..") return true;
    start = end + 1;
  }
  return false;
}

// The path the engine works with for a listed path: "." and ".." resolved as the system
// resolves them (HostPath.h), so that no stored name holds such a component (readers refuse
// or misplace "a/../b") and a listed ".." keeps its folder's own name ("b/c/two.txt", not
// "c/two.txt"); any other path as given.
std::optional<std::u16string> ListedEngineForm(const std::u16string& hostPath) {
  if (!HasDotComponent(hostPath)) return EngineFormOf(hostPath);
  const std::optional<std::string> resolved = AbsoluteHostPath(U16ToUtf8(hostPath));
  return resolved ? EnginePathOf(*resolved) : EngineFormOf(hostPath);
}

// A listed path that exists: a plain file, or a folder with all its subfolders.
struct TListedFile {
  std::u16string Engine;
  std::u16string Shown;
};

}  // namespace

std::optional<std::string> StoredPasswordBytes(std::u16string_view password) {
  std::string bytes;
  if (!TryToAnsiExact(password, bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> PasswordBytes(TSvZipEncryption encryption,
                                         std::u16string_view password) {
  if (encryption == zeAes256) return U16ToUtf8(std::u16string(password));
  return StoredPasswordBytes(password);
}

bool HoldsControlCharacter(std::u16string_view password) {
  return std::any_of(password.begin(), password.end(),
                     [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

std::string ReasonText(const TNotArchived& entry) {
  switch (entry.Kind) {
    case TNotArchivedKind::NotFound: return "not found";
    case TNotArchivedKind::Hidden: return "hidden files are not added";
    case TNotArchivedKind::Special: return SystemFileReason();
    case TNotArchivedKind::InUse: return "it is in use by another program";
    case TNotArchivedKind::DanglingLink: return "the link leads nowhere";
    case TNotArchivedKind::LinkLoop: return "the links lead round in a circle";
    case TNotArchivedKind::FolderSeenAgain:
      return "the link leads to a folder that is archived already";
    case TNotArchivedKind::PermissionDenied: return "permission denied";
    case TNotArchivedKind::TooLong: return "the path is longer than the system allows";
    case TNotArchivedKind::Unaddressable:
      return "its name cannot be stored (it holds \"\\\" or \":\", or bytes that are not UTF-8)";
    case TNotArchivedKind::NameClash:
      return "a file of the same name, apart from letter case, is in the archive already";
    case TNotArchivedKind::Changed: return "it changed while it was read";
    case TNotArchivedKind::SizeNotTold:
      return "the system does not tell the size of such a file (it makes the file up as it is "
             "read, as in /proc and /sys)";
    case TNotArchivedKind::ArchiveItself: return "it is the archive itself";
    case TNotArchivedKind::TempFolder: return "the temporary folder " + entry.Detail;
    case TNotArchivedKind::Unreadable:
      return entry.Detail.empty() ? "it could not be read"
                                  : "it could not be read: " + entry.Detail;
  }
  return "it could not be read";
}

bool LeftOutByRule(const TNotArchived& entry) {
  return entry.Kind == TNotArchivedKind::Hidden ||
         (entry.Kind == TNotArchivedKind::Special && SystemFilesLeftOutByRule());
}

TPackOutcome Pack(const TPackRequest& request, TJobComponents& components,
                  const TPackEvents& events) {
  TPackOutcome outcome;
  auto notArchived = [&](TNotArchived entry) { outcome.NotArchived.push_back(std::move(entry)); };

  const std::optional<std::u16string> archiveName = EngineFormOf(request.ArchiveName);
  if (!archiveName) {
    throw Exception("The archive name \"" +
                    U16ToUtf8(ShownHostPath(U16ToUtf8(request.ArchiveName))) +
                    "\" holds \"\\\" or \":\", which this system cannot use");
  }

  const TNameState target = request.Target ? *request.Target : NameStateOf(*archiveName);

  // Sorting: plain files, and every folder with all its subfolders, in list order.
  std::vector<TListedFile> plainFiles;
  std::vector<std::u16string> folderEntries;
  std::optional<std::u16string> baseDirectory;
  for (const std::u16string& path : request.Paths) {
    const std::optional<std::u16string> entry = ListedEngineForm(path);
    if (!entry) {
      notArchived({path, TNotArchivedKind::Unaddressable, {}});
      continue;
    }
    if (!baseDirectory && DirectoryExists(FolderPart(*entry))) baseDirectory = FolderPart(*entry);
    const TPathProbe probe = ProbePath(*entry);
    if (probe.State == TPathState::File) {
      plainFiles.push_back({*entry, path});
    } else if (probe.State == TPathState::Directory) {
      TFolderWalk walk = WalkFolder(*entry);
      for (std::u16string& folder : walk.Folders) folderEntries.push_back(std::move(folder));
      for (const TPassedOver& passed : walk.PassedOver) {
        if (passed.Kind == TPassedOverKind::Hidden && request.IncludeHidden) {
          // The search takes a hidden file now; any other hidden entry is named for what it is.
          // A name the engine cannot address is the search's to report.
          const std::optional<std::u16string> engine = EnginePathOf(passed.HostPath);
          if (!engine) continue;
          const TPathProbe hidden = ProbePath(*engine);
          if (hidden.State == TPathState::File && !(hidden.Attributes & faSysFile)) continue;
          if (hidden.State == TPathState::File) {
            notArchived({Utf8ToU16(passed.HostPath), TNotArchivedKind::Special, {}});
          } else if (hidden.State != TPathState::Directory) {
            notArchived(FromProbe(Utf8ToU16(passed.HostPath), hidden));
          }
          continue;
        }
        notArchived(FromPassedOver(passed));
      }
    } else {
      notArchived(FromProbe(path, probe));
    }
  }
  outcome.PlainFileCount = static_cast<int32_t>(plainFiles.size());
  if ((plainFiles.empty() && folderEntries.empty()) || !baseDirectory) {
    if (events.Checked) events.Checked(outcome);
    return outcome;
  }

  // Writing.
  std::unique_ptr<TJobZipper> zipper = components.NewZipper();
  std::unique_ptr<TJobBrowser> browser;
  int failuresSeen = 0;
  bool sameFileAgain = false;  // the last failure refused a file that is in the archive already
  std::set<std::u16string> listedFiles;
  for (const TListedFile& file : plainFiles) listedFiles.insert(file.Engine);
  zipper->OnProgress = events.Progress;
  zipper->OnItemProgress = events.ItemProgress;
  zipper->OnItemFailure = [&](const TJobItemFailure& failure) {
    ++failuresSeen;
    sameFileAgain = failure.SameFileStored;
    if (std::optional<TNotArchived> entry = FromItemFailure(failure)) {
      entry->Listed = listedFiles.count(failure.DiskFileName) != 0;
      notArchived(std::move(*entry));
    }
  };
  zipper->SetTempDirectory(u"");
  zipper->SetBaseDirectory(*baseDirectory);
  if (request.ReplaceExisting) zipper->SetReplaceExisting(true);
  zipper->SetExpectedTarget(target);
  zipper->SetFileName(*archiveName);
  zipper->SetSaveSettings(request.Settings);
  zipper->SetAutoSave(false);
  zipper->SetDOSMode(false);

  const uint32_t searchAttr = request.IncludeHidden ? faHidden : 0;
  const std::u16string prefix = zipper->BaseDirectory() + kEngineSeparator;
  for (const TListedFile& file : plainFiles) {
    const int32_t before = zipper->Count();
    const int failuresBefore = failuresSeen;
    const size_t namedBefore = outcome.NotArchived.size();
    sameFileAgain = false;
    zipper->AddFiles(RelativeForm(file.Engine, prefix), searchAttr);
    if (events.Added) events.Added();
    if (zipper->Count() == before && failuresSeen == failuresBefore + 1 && sameFileAgain) {
      // Listed again: the file is in the archive, and counts once.
      --outcome.PlainFileCount;
    } else if (zipper->Count() == before && failuresSeen == failuresBefore) {
      // The search passes over hidden and special files without a word, also when they are
      // listed by name.
      const TPathProbe probe = ProbePath(file.Engine);
      if (probe.State != TPathState::File) {
        notArchived(FromProbe(file.Shown, probe));
      } else if ((probe.Attributes & faHidden) && !request.IncludeHidden) {
        notArchived({file.Shown, TNotArchivedKind::Hidden, {}});
      } else if (probe.Attributes & faSysFile) {
        notArchived({file.Shown, TNotArchivedKind::Special, {}});
      }
    }
    for (size_t i = namedBefore; i < outcome.NotArchived.size(); ++i)
      outcome.NotArchived[i].Listed = true;
  }
  for (const std::u16string& folder : folderEntries) {
    zipper->AddFiles(RelativeForm(folder, prefix) + kAllFilesMask, searchAttr);
    if (events.Added) events.Added();
  }

  // A save without items writes nothing: no archive appears, and none is replaced. Nor does a
  // save in which every item was dropped (none could be read, each changed, ...): the items
  // that reached the archive are those the zipper holds afterwards.
  const int32_t items = zipper->Count();
  if (events.Saving) events.Saving(items);
  zipper->Save();
  outcome.Written = items > 0 && zipper->Count() > 0;
  zipper->CloseArchive();

  // Checking.
  if (outcome.Written) {
    browser = components.NewBrowser();
    browser->OpenArchive(*archiveName);
    outcome.Count = browser->Count();
    if (events.Checked) events.Checked(outcome);
    browser->CloseArchive();
  } else if (events.Checked) {
    events.Checked(outcome);
  }
  zipper.reset();
  browser.reset();
  return outcome;
}
