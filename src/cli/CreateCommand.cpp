// The create job: refuse what would need a question (flags answer them) and a password the
// archive cannot store as given, then run the pack routine and name on standard error every
// file that did not reach the archive, with its reason.
#include "cli/CreateCommand.h"

#include <cstdio>
#include <memory>

#include "archive/SvExcept.h"
#include "cli/CliText.h"
#include "cli/CreateOptions.h"
#include "cli/ExitStatus.h"
#include "cli/PasswordSource.h"
#include "cli/ProgressBar.h"
#include "components/SvPack.h"
#include "platform/CodePages.h"
#include "platform/Delivery.h"
#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/Terminal.h"
#include "platform/Text.h"
#include "zip/SvArcDetect.h"

namespace {

constexpr int kStandardError = 2;

class TCreateJob {
 public:
  explicit TCreateJob(const TCreateOptions& options) : FOptions(options) {}
  int Run();

 private:
  // The refusals and the password; a value is the exit status of a refusal.
  std::optional<int> Prepare();
  std::optional<int> PreparePassword();
  // Runs the pack routine; the exit status: success when everything listed is in the archive,
  // incomplete when some of it is not, failure when nothing was written.
  int Pack();

  const TCreateOptions& FOptions;
  std::u16string FArchive;  // engine form
  std::string FArchiveHost;
  std::string FArchiveShown;
  std::string FPassword;  // the bytes the archive stores
  TNameState FTarget;     // what had the archive's name when the run began
  std::unique_ptr<TProgressBar> FBar;
};

int TCreateJob::Run() {
  if (std::optional<int> refusal = Prepare()) return *refusal;
  try {
    return Pack();
  } catch (const std::exception& e) {
    if (FBar) FBar->Clear();
    Complain(e.what());
    return kExitFailure;
  }
}

std::optional<int> TCreateJob::Prepare() {
  if (FOptions.PasswordFrom == TPasswordSource::None && !FOptions.NoPassword) {
    Complain(
        "no password given: use --password-env VAR or --password-stdin, or --no-password "
        "to create an archive without one");
    return kExitUsage;
  }

  FArchiveShown = ShownArgument(FOptions.Archive);
  const std::optional<std::string> host = AbsoluteHostPath(FOptions.Archive);
  const std::optional<std::u16string> archive = host ? EnginePathOf(*host) : std::nullopt;
  if (!archive) {
    Complain(FArchiveShown + ": the name cannot be used (it holds \"\\\" or \":\")");
    return kExitUsage;
  }
  FArchive = *archive;
  FArchiveHost = *host;
  if (NamesDevice(FArchive)) {
    Complain(FArchiveShown + ": the name belongs to a device on this system (CON, PRN, AUX, NUL, "
             "COM1 to COM9, LPT1 to LPT9, also with an extension); choose another name");
    return kExitUsage;
  }
  if (DirectoryExists(FArchive)) {
    Complain(FArchiveShown + " is a folder");
    return kExitUsage;
  }
  // Anything at the name counts, a link that leads nowhere included; with --overwrite it is
  // replaced (a link as a name) once the new archive is complete, and only while it is what
  // the name holds now: another run that delivers meanwhile makes this one fail.
  FTarget = NameStateOf(FArchive);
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
  return PreparePassword();
}

std::optional<int> TCreateJob::PreparePassword() {
  const TPasswordRead read = ReadPassword(FOptions);
  const bool fromEnvironment = FOptions.PasswordFrom == TPasswordSource::Environment;
  switch (read.Status) {
    case TPasswordRead::kTooLong:
      Complain("the password line is longer than " + std::to_string(kMaxPasswordBytes) + " bytes");
      return kExitUsage;
    case TPasswordRead::kUnset:
      Complain("the environment variable " + FOptions.PasswordVariable +
               " is not set; set it to the password, or use --no-password to create an archive "
               "without one");
      return kExitUsage;
    case TPasswordRead::kRead: break;
  }
  if (read.Value.empty() && !FOptions.NoPassword) {
    Complain(fromEnvironment
                 ? "the password in " + FOptions.PasswordVariable +
                       " is empty; use --no-password to create an archive without one"
                 : "the password on standard input is empty; use --no-password to create an "
                   "archive without one");
    return kExitUsage;
  }
  const std::u16string text = Utf8ToU16(read.Value);
  // The archive keeps the password in the ANSI code page. A character without an exact form
  // there would make it another password than the one typed: refused, never replaced.
  const std::optional<std::string> stored = StoredPasswordBytes(text);
  if (!stored) {
    Complain("the password holds characters that code page " + std::to_string(AnsiCodePage()) +
             " (the ANSI code page of " + CodePageOrigin() +
             ") cannot represent exactly, so the archive could not keep it as given; choose "
             "another password, or choose the code page with SORVANE_CODEPAGES=ANSI,OEM (for "
             "example 932,932) or with the setting of " + CodePageOrigin());
    return kExitUsage;
  }
  FPassword = *stored;
  if (!text.empty() && text.size() < kMinimumSafePasswordLength) {
    Complain("warning: the password is shorter than " + std::to_string(kMinimumSafePasswordLength) +
             " characters");
  }
  return std::nullopt;
}

int TCreateJob::Pack() {
  TPackRequest request;
  for (const std::string& arg : FOptions.Paths) {
    const std::optional<std::string> host = AbsoluteHostPath(arg);
    request.Paths.push_back(Utf8ToU16(host ? *host : arg));
  }
  request.ArchiveName = Utf8ToU16(FArchiveHost);
  request.Password = FPassword;
  request.ReplaceExisting = FOptions.Overwrite;
  request.Target = FTarget;
  request.Method = FOptions.Method;
  request.Level = FOptions.Level;
  request.Threads = FOptions.Threads;

  TPackEvents events;
  int lastPercent = -1;
  if (IsTerminal(kStandardError)) {
    events.Saving = [this](int32_t items) { FBar = std::make_unique<TProgressBar>(stderr, items); };
    // The overall value repeats while an item is compressed; only a new one moves the bar on.
    events.Progress = [this, &lastPercent](uint8_t percent) {
      if (!FBar || percent == lastPercent) return;
      lastPercent = percent;
      FBar->SaveProgress(percent);
    };
    events.ItemProgress = [this](const std::u16string& name, uint8_t percent) {
      if (FBar) FBar->ItemProgress(name, percent);
    };
  }
  const TPackOutcome outcome = ::Pack(request, *NewEngineComponents(), events);
  if (FBar) FBar->Clear();

  for (const TNotArchived& entry : outcome.NotArchived)
    Complain("not archived: " + Printable(entry.Path) + " (" + ReasonText(entry) + ")");
  bool complete = outcome.NotArchived.empty();
  if (!outcome.Written) {
    // Nothing reached the archive (nothing listed exists, or every file failed while it was
    // written): nothing is written, and an existing file is not replaced by nothing.
    Complain(NameExists(FArchive) ? "nothing to archive; " + FArchiveShown + " is left as it was"
                                  : "nothing to archive; no archive written");
    return kExitFailure;
  }
  if (outcome.Count < outcome.PlainFileCount) {
    Complain("the archive holds " + std::to_string(outcome.Count) +
             (outcome.Count == 1 ? " item" : " items") + ", fewer than the " +
             std::to_string(outcome.PlainFileCount) + " files listed");
    complete = false;
  }
  return complete ? kExitSuccess : kExitIncomplete;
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
