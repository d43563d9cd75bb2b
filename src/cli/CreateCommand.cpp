// The create job: refuse what would need a question (flags answer them) and a password the
// archive cannot store as given or nobody could type, then run the pack routine and name on
// standard error every file that did not reach the archive, with its reason. The exit status
// tells a script whether the archive holds everything it should: files left out by rule
// (hidden and system files) are named but do not make it 3.
#include "cli/CreateCommand.h"

#include <algorithm>
#include <memory>
#include <new>

#include "cli/CliText.h"
#include "cli/CreateOptions.h"
#include "cli/ExitStatus.h"
#include "cli/PasswordSource.h"
#include "cli/ProgressBar.h"
#include "cli/Usage.h"
#include "components/SvPack.h"
#include "components/SvZipper.h"
#include "platform/CodePages.h"
#include "platform/Delivery.h"
#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/Secret.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// What a code page holds, in the words of a user who knows the languages, not code pages.
std::string CodePageHolds(unsigned codePage) {
  const std::string base = "English letters, digits and punctuation";
  switch (codePage) {
    case 874: return base + " and Thai letters";
    case 932: return base + ", Japanese kana and the kanji of Shift_JIS";
    case 936: return base + " and the Simplified Chinese characters of GBK";
    case 949: return base + " and Korean Hangul and Hanja";
    case 950: return base + " and the Traditional Chinese characters of Big5";
    case 1250: return base + " and the letters of Central European languages "
                              "(\u0105, \u010d, \u0151, ...)";
    case 1251: return base + " and Cyrillic letters";
    case 1252: return base + " and the accented letters of Western European languages "
                              "(\u00e9, \u00fc, \u00f1, ...)";
    case 1253: return base + " and Greek letters";
    case 1254: return base + " and Turkish letters";
    case 1255: return base + " and Hebrew letters";
    case 1256: return base + " and Arabic letters";
    case 1257: return base + " and the letters of the Baltic languages";
    case 1258: return base + " and Vietnamese letters";
    default: return "the characters of that code page";
  }
}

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
  TSvSecret FPassword;  // the bytes the archive's encryption takes
  TNameState FTarget;     // what had the archive's name when the run began
  std::unique_ptr<TProgressBar> FBar;
};

int TCreateJob::Run() {
  if (std::optional<int> refusal = Prepare()) return *refusal;
  try {
    return Pack();
  } catch (const std::bad_alloc&) {
    if (FBar) FBar->Clear();
    Complain("there is not enough memory to write " + FArchiveShown +
             "; nothing was written, and an archive already there is left as it was");
    return kExitFailure;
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
  if (!TSvZipper::CanCreate(FArchive)) {
    Complain(FArchiveShown + ": " + ESvUnhandledType().Message() +
             " (the archive name must end in .zip or .jar)");
    return kExitUsage;
  }
  return PreparePassword();
}

std::optional<int> TCreateJob::PreparePassword() {
  TPasswordRead read = ReadPassword(FOptions);
  // What was read and its UTF-16 form are wiped on every way out; the bytes the archive takes
  // live on in FPassword alone.
  std::u16string text;
  struct TWipe {
    std::string& bytes;
    std::u16string& text;
    ~TWipe() {
      WipeString(bytes);
      WipeString(text);
    }
  } wipe{read.Value, text};
  const bool fromEnvironment = FOptions.PasswordFrom == TPasswordSource::Environment;
  const std::string where = fromEnvironment ? "the password in " + FOptions.PasswordVariable
                                            : "the password on standard input";
  switch (read.Status) {
    case TPasswordRead::kTooLong:
      Complain((fromEnvironment ? where : "the password line") + " is longer than " +
               std::to_string(kMaxPasswordBytes) + " bytes");
      return kExitUsage;
    case TPasswordRead::kUnset:
      Complain("the environment variable " + FOptions.PasswordVariable +
               " is not set; set it to the password, or use --no-password to create an archive "
               "without one");
      return kExitUsage;
    case TPasswordRead::kMismatch:
      Complain("the two passwords typed differ; nothing was written");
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
  if (const std::string fault = PasswordTextFault(read.Value, where); !fault.empty()) {
    Complain(fault);
    return kExitUsage;
  }
  text = Utf8ToU16(read.Value);
  if (FOptions.Encryption == zeAes256) {
    // WinZip AES takes the password's UTF-8 bytes, as 7-Zip and WinZip do on every system.
    FPassword = TSvSecret(U16ToUtf8(text));
  } else {
    // The traditional cipher keeps the password in the ANSI code page. A character without an
    // exact form there would make it another password than the one typed: refused, never
    // replaced.
    std::optional<std::string> stored = StoredPasswordBytes(text);
    if (!stored) {
      const unsigned codePage = AnsiCodePage();
      Complain("the password holds characters that cannot be used: the recipient's Windows reads "
               "a password typed into Explorer or 7-Zip in its code page, so the archive keeps "
               "the password in code page " + std::to_string(codePage) + ", the ANSI code page "
               "of " + CodePageOrigin() + ", which holds " + CodePageHolds(codePage) +
               "; any other character could never be typed to open it, so choose a password "
               "of those characters only (or --encryption aes256, which takes any character)");
      return kExitUsage;
    }
    FPassword = TSvSecret(std::move(*stored));
  }
  if (FOptions.Method == smStored && FOptions.Encryption == zeTraditional) {
    Complain("warning: stored entries give their files' own first bytes (a PDF's, an Office "
             "document's) to a known-plaintext attack on the traditional encryption, which "
             "recovers its keys without the password; without --method stored, or with "
             "--encryption aes256, they do not");
  }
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
  request.Settings = {FOptions.Method, FOptions.Level, FOptions.Threads, FOptions.Encryption,
                      FPassword};
  request.ReplaceExisting = FOptions.Overwrite;
  request.Target = FTarget;
  request.IncludeHidden = FOptions.IncludeHidden;

  TPackEvents events;
  int lastPercent = -1;
  if (IsTerminal(kStandardError)) {
    events.Saving = [this](int32_t items) {
      FBar = std::make_unique<TProgressBar>(items, [] { return TerminalColumns(kStandardError); });
    };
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

  for (const TNotArchived& entry : outcome.NotArchived) {
    const bool hidden = entry.Kind == TNotArchivedKind::Hidden;
    Complain("not archived: " + Printable(entry.Path) + " (" + ReasonText(entry) +
             (hidden ? "; --include-hidden adds them" : "") + ")");
  }
  if (!outcome.Written) {
    // Nothing reached the archive (nothing listed exists, or every file failed while it was
    // written): nothing is written, and an existing file is not replaced by nothing.
    Complain(NameExists(FArchive) ? "nothing to archive; " + FArchiveShown + " is left as it was"
                                  : "nothing to archive; no archive written");
    return kExitFailure;
  }
  bool complete = std::all_of(outcome.NotArchived.begin(), outcome.NotArchived.end(),
                              [](const TNotArchived& entry) { return LeftOutByRule(entry); });
  // The yardstick of the window's job: the listed files not named above are all in.
  const auto named = std::count_if(outcome.NotArchived.begin(), outcome.NotArchived.end(),
                                   [](const TNotArchived& entry) { return entry.Listed; });
  const int32_t expected = outcome.PlainFileCount - static_cast<int32_t>(named);
  if (outcome.Count < expected) {
    Complain("the archive holds " + std::to_string(outcome.Count) +
             (outcome.Count == 1 ? " item" : " items") + ", fewer than the " +
             std::to_string(expected) + " files listed");
    complete = false;
  }
  return complete ? kExitSuccess : kExitIncomplete;
}

}  // namespace

int RunCreateCommand(const std::vector<std::string>& args) {
  if (AsksForHelp(args)) {
    WriteText(kStandardOutput, CreateUsage());
    return kExitSuccess;
  }
  std::string error;
  const std::optional<TCreateOptions> options = ParseCreateOptions(args, error);
  if (!options) {
    UsageError("create", error);
    return kExitUsage;
  }
  return TCreateJob(*options).Run();
}
