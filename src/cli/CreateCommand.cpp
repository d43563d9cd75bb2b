// The create job: refuse what needs a question, sort the paths into files and folders (each
// folder with all its subfolders), add them to a zipper relative to the folder of the first
// path, save, reopen with a browser and compare the count; name on standard error every file
// that did not reach the archive.
#include "cli/CreateCommand.h"

#include <cstdio>
#include <memory>

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "components/SvZBrows.h"
#include "components/SvZipper.h"
#include "cli/CliText.h"
#include "cli/CreateOptions.h"
#include "cli/ExitStatus.h"
#include "platform/HostPath.h"
#include "cli/PasswordSource.h"
#include "cli/ProgressBar.h"
#include "platform/CodePages.h"
#include "platform/Delivery.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"
#include "platform/Text.h"
#include "zip/SvArcDetect.h"

namespace {

constexpr int kStandardError = 2;
constexpr size_t kShortPasswordLength = 10;  // UTF-16 units; shorter ones get a warning
constexpr int32_t kUnaddressableNameCode = ESvUnaddressableName::kCode;

// A path of the command line in both forms.
struct TEntry {
  std::u16string Engine;  // absolute engine path
  std::string Shown;      // as the user wrote it, printable
};

std::string FailureReason(TSvErrorClass errorClass, int32_t code) {
  if (errorClass == ecArchiveError && code == kUnaddressableNameCode)
    return "its name cannot be stored";
  if (errorClass == ecArchiveError && code == ESvFileChanged().ErrorCode())
    return "it changed while it was read";
  if (errorClass == ecFileOpenError) return "it could not be read";
  return "error class " + std::to_string(errorClass) + ", code " + std::to_string(code);
}

class TCreateJob {
 public:
  explicit TCreateJob(const TCreateOptions& options) : FOptions(options) {}
  int Run();

 private:
  // The refusals and the password; a value is the exit status of a refusal.
  std::optional<int> Prepare();
  void SortPaths();
  void WriteArchive();
  // A message on standard error, below the progress bar.
  void Report(const std::string& message);
  void NotArchived(const std::string& shown, const std::string& reason);

  const TCreateOptions& FOptions;
  std::u16string FArchive;
  std::string FArchiveShown;
  std::string FPassword;  // UTF-8 as given
  std::vector<TEntry> FPlainFiles;
  std::vector<std::u16string> FFolderEntries;  // engine paths: a folder is never named
  std::u16string FBaseDirectory;
  bool FIncomplete = false;
  bool FFailureSeen = false;
  bool FDuplicateSeen = false;
  std::unique_ptr<TProgressBar> FBar;
};

int TCreateJob::Run() {
  if (std::optional<int> refusal = Prepare()) return *refusal;
  try {
    SortPaths();
    WriteArchive();
  } catch (const std::exception& e) {
    if (FBar) FBar->Clear();
    Complain(e.what());
    return kExitFailure;
  }
  return FIncomplete ? kExitIncomplete : kExitSuccess;
}

std::optional<int> TCreateJob::Prepare() {
  if (FOptions.PasswordFrom == TPasswordSource::None && !FOptions.NoPassword) {
    Complain(
        "no password given: use --password-env VAR or --password-stdin, or --no-password "
        "to create an archive without one");
    return kExitUsage;
  }

  FArchiveShown = ShownArgument(FOptions.Archive);
  const std::optional<std::u16string> archive = AbsoluteEnginePath(FOptions.Archive);
  if (!archive) {
    Complain(FArchiveShown + ": the name cannot be used (it holds \"\\\" or \":\")");
    return kExitUsage;
  }
  FArchive = *archive;
  if (DirectoryExists(FArchive)) {
    Complain(FArchiveShown + " is a folder");
    return kExitUsage;
  }
  // Anything at the name counts, a link that leads nowhere included; with --overwrite it is
  // replaced (a link as a name) once the new archive is complete.
  if (NameExists(FArchive)) {
    if (!FOptions.Overwrite) {
      Complain(FArchiveShown + " already exists; use --overwrite to replace it");
      return kExitUsage;
    }
    TFileAttributeData data;
    if (GetFileAttributeData(FArchive, data) && (data.Attributes & faSysFile) != 0) {
      Complain(FArchiveShown + " is not a regular file; it is not replaced");
      return kExitUsage;
    }
  }
  // Checked before anything is read, so that a name the zipper cannot create fails at once.
  if (ArchiveTypeFromExtension(FArchive) != atZip) {
    Complain(FArchiveShown + ": " + ESvUnhandledType().Message() +
             " (the archive name must end in .zip or .jar)");
    return kExitUsage;
  }

  std::optional<std::string> password = ReadPassword(FOptions);
  if (!password) {
    Complain("the password line is longer than " + std::to_string(kMaxPasswordBytes) + " bytes");
    return kExitUsage;
  }
  FPassword = std::move(*password);
  if (FPassword.empty() && !FOptions.NoPassword) {
    Complain(FOptions.PasswordFrom == TPasswordSource::Environment
                 ? "the password in " + FOptions.PasswordVariable +
                       " is empty; use --no-password to create an archive without one"
                 : "the password on standard input is empty; use --no-password to create an "
                   "archive without one");
    return kExitUsage;
  }
  const std::u16string text = Utf8ToU16(FPassword);
  if (!text.empty() && text.size() < kShortPasswordLength) {
    Complain("warning: the password is shorter than " + std::to_string(kShortPasswordLength) +
             " characters");
  }
  // The archive takes the password in the ANSI code page, where a character without a form
  // becomes "?": the user learns that the password is not quite the one typed.
  std::string ansi;
  if (!TryToAnsi(text, ansi)) {
    Complain("warning: the password holds characters that code page " +
             std::to_string(AnsiCodePage()) + " cannot represent; each becomes \"?\"");
  }
  return std::nullopt;
}

void TCreateJob::SortPaths() {
  bool baseTaken = false;
  for (const std::string& arg : FOptions.Paths) {
    const std::string shown = ShownArgument(arg);
    const std::optional<std::u16string> engine = AbsoluteEnginePath(arg);
    if (!engine) {
      NotArchived(shown, "its name holds \"\\\" or \":\", which cannot be stored");
      continue;
    }
    if (!baseTaken) {
      FBaseDirectory = FolderPart(*engine);
      baseTaken = true;
    }
    if (FileExists(*engine)) {
      FPlainFiles.push_back({*engine, shown});
    } else if (DirectoryExists(*engine)) {
      FFolderEntries.push_back(*engine);
      std::vector<std::string> unaddressable;
      for (std::u16string& sub : ListSubdirectoriesDeep(*engine, &unaddressable))
        FFolderEntries.push_back(std::move(sub));
      for (const std::string& host : unaddressable)
        NotArchived(ShownArgument(host), "the folder's name cannot be stored");
    } else {
      NotArchived(shown, "not found");
    }
  }
}

void TCreateJob::WriteArchive() {
  TSvZipper zipper;
  zipper.OnProcessItemFailure = [this](TObject*, TSvArchiveItem* item, TSvProcessType,
                                       TSvErrorClass errorClass, int32_t code) {
    if (errorClass == ecArchiveError && code == kSvDuplicateNameCode) {
      FDuplicateSeen = true;
      return;
    }
    FFailureSeen = true;
    // An unaddressable name comes as the host path itself, whose "\" is part of a name.
    const bool hostPath = errorClass == ecArchiveError && code == kUnaddressableNameCode;
    NotArchived(hostPath ? Printable(item->DiskFileName()) : ShownPath(item->DiskFileName()),
                FailureReason(errorClass, code));
  };
  zipper.SetTempDirectory(u"");
  zipper.SetBaseDirectory(FBaseDirectory);
  zipper.SetCompressionMethodToUse(FOptions.Method);
  zipper.SetDeflationOption(FOptions.Level);
  zipper.SetReplaceExisting(FOptions.Overwrite);
  zipper.SetFileName(FArchive);
  zipper.SetPassword(ToAnsi(Utf8ToU16(FPassword)));
  zipper.SetAutoSave(false);
  zipper.SetDOSMode(false);

  const std::u16string prefix = zipper.BaseDirectory() + u"\\";
  for (const TEntry& file : FPlainFiles) {
    const int before = zipper.Count();
    FFailureSeen = FDuplicateSeen = false;
    zipper.AddFiles(RelativeForm(file.Engine, prefix), 0);
    if (zipper.Count() == before && !FFailureSeen && !FDuplicateSeen)
      NotArchived(file.Shown, "hidden and special files are not added");
  }
  for (const std::u16string& folder : FFolderEntries)
    zipper.AddFiles(RelativeForm(folder, prefix) + kAllFilesMask, 0);

  if (IsTerminal(kStandardError)) {
    FBar = std::make_unique<TProgressBar>(stderr, zipper.Count());
    zipper.OnArchiveSaveProgress = [this](TObject*, uint8_t percent, bool&) {
      FBar->SaveProgress(percent);
    };
    zipper.OnArchiveItemProgress = [this](TObject*, TSvArchiveItem* item, uint8_t percent, bool&) {
      FBar->ItemProgress(item ? item->FileName() : std::u16string(), percent);
    };
  }
  if (zipper.Count() == 0) {
    // A save without items writes nothing, and an existing file is not replaced by nothing.
    Complain(NameExists(FArchive) ? "nothing to archive; " + FArchiveShown + " is left as it was"
                                  : "nothing to archive; no archive written");
    FIncomplete = true;
  }
  zipper.Save();
  if (FBar) FBar->Clear();
  zipper.CloseArchive();

  TSvCustomZipBrowser browser;
  browser.OpenArchive(FArchive);
  const int count = browser.Count();
  browser.CloseArchive();
  const int plainCount = static_cast<int>(FPlainFiles.size());
  if (count < plainCount) {
    Complain("the archive holds " + std::to_string(count) + " items, fewer than the " +
             std::to_string(plainCount) + " files listed");
    FIncomplete = true;
  }
}

void TCreateJob::Report(const std::string& message) {
  if (FBar) FBar->Clear();
  Complain(message);
}

void TCreateJob::NotArchived(const std::string& shown, const std::string& reason) {
  Report("not archived: " + shown + " (" + reason + ")");
  FIncomplete = true;
}

}  // namespace

int RunCreateCommand(const std::vector<std::string>& args) {
  std::string error;
  const std::optional<TCreateOptions> options = ParseCreateOptions(args, error);
  if (!options) {
    UsageError("create", error);
    return kExitUsage;
  }
  return TCreateJob(*options).Run();
}
