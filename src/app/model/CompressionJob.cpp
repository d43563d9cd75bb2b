// The compression job behind the "圧縮" button: the questions, then the pack routine (sorting,
// writing, reopening and counting), the password on the clipboard, the outcome message and the
// clean-up that resets the window (and ends the program when it was started with items).
//
// Beyond counting the plain files, the job also treats as unprocessed every entry the routine
// reports as not archived, except hidden and system files (skipped on purpose) and listed
// paths that no longer exist (skipped without a word); otherwise a file inside a listed folder that could not
// be archived would end in a success message. When nothing at all was written, the job says
// so instead of claiming success.
#include <algorithm>
#include <string>

#include "app/model/JobMessages.h"
#include "app/model/MainWindowModel.h"
#include "platform/CodePages.h"
#include "platform/Delivery.h"
#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

struct TMainWindowModel::TJobRun {
  // The password as the archive's encryption takes it.
  TSvSecret Password;
  // The user chose to overwrite the file at the archive name: it is replaced once the new
  // archive is complete (never deleted first, never added to).
  bool ReplaceExisting = false;
  // What had the archive name when the job asked about it: the only thing the job replaces.
  std::optional<TNameState> Target;
};

namespace {

std::u16string CodePageNumber() {
  const std::string digits = std::to_string(AnsiCodePage());
  return std::u16string(digits.begin(), digits.end());
}

bool LeftOut(const TNotArchived& entry) {
  return !LeftOutByRule(entry) && entry.Kind != TNotArchivedKind::NotFound;
}

}  // namespace

void TMainWindowModel::Button3Click() {
  if (FBusy) return;
  if (FItems.empty()) return;
  FBusy = true;
  TJobRun run;
  try {
    if (AskQuestions(run) == TQuestions::kStop) {
      FBusy = false;
      return;
    }
    FButton3Caption = kCaptionCompressing;
    Changed();
    WriteAndCheck(run);
  } catch (...) {
    FServices.ShowMessage(kMsgFailure.Text, kMsgFailure.Caption);
  }
  CleanUp();
}

TMainWindowModel::TQuestions TMainWindowModel::AskQuestions(TJobRun& run) {
  if (FEdit2Text.empty()) {
    FServices.ShowMessage(kMsgNoArchiveName.Text, kMsgNoArchiveName.Caption);
    return TQuestions::kStop;
  }
  // A password nobody could type, or one the archive cannot store exactly, would not open it:
  // refused before anything is asked or written.
  if (HoldsControlCharacter(FEdit1Text)) {
    FServices.ShowMessage(kMsgPasswordControlCharacterText, kMsgPasswordNotStorableCaption);
    return TQuestions::kStop;
  }
  // The traditional cipher keeps it in the ANSI code page; AES takes its UTF-8 form, whatever
  // the characters.
  std::optional<std::string> password = PasswordBytes(FEncryption, FEdit1Text);
  if (!password) {
    FServices.ShowMessage(PasswordNotStorableText(CodePageNumber()),
                          kMsgPasswordNotStorableCaption);
    return TQuestions::kStop;
  }
  run.Password = TSvSecret(std::move(*password));
  const auto archiveName = EnginePathOf(U16ToUtf8(FEdit2Text));
  // Anything at the name counts, a link that leads nowhere included. The job replaces what is
  // there now, the file the user is asked about, and nothing another job or program puts there
  // meanwhile.
  if (archiveName) run.Target = NameStateOf(*archiveName);
  if (archiveName && NameExists(*archiveName)) {
    if (!FServices.AskYesNo(kMsgOverwrite.Text, kMsgOverwrite.Caption)) return TQuestions::kStop;
    run.ReplaceExisting = true;
  }
  if (FEdit1Text.empty()) {
    if (!FServices.AskYesNo(kMsgNoPassword.Text, kMsgNoPassword.Caption)) return TQuestions::kStop;
  } else if (FEdit1Text.size() < kMinimumSafePasswordLength) {
    if (!FServices.AskYesNo(kMsgShortPassword.Text, kMsgShortPassword.Caption)) {
      return TQuestions::kStop;
    }
  }
  return TQuestions::kGoOn;
}

void TMainWindowModel::WriteAndCheck(const TJobRun& run) {
  TPackRequest request;
  request.Paths = FItems;
  request.ArchiveName = FEdit2Text;
  request.Settings.Encryption = FEncryption;
  request.Settings.Password = run.Password;
  request.ReplaceExisting = run.ReplaceExisting;
  request.Target = run.Target;
  TPackEvents events;
  FProgress.Start(1);
  events.Saving = [this](int32_t items) { FProgress.Start(items); };
  events.Progress = [this](uint8_t percent) { SetJobProgress(FProgress.Saved(percent) / 10); };
  events.ItemProgress = [this](const std::u16string&, uint8_t percent) {
    SetJobProgress(FProgress.InItem(percent) / 10);
  };
  // Searching a large tree sends no progress; the window still repaints between masks.
  events.Added = [this] { Changed(); };
  events.Checked = [this](const TPackOutcome& outcome) { ShowOutcome(outcome); };
  Pack(request, FComponents, events);
}

void TMainWindowModel::ShowOutcome(const TPackOutcome& outcome) {
  if (!outcome.Written) {
    FServices.ShowMessage(kMsgNothingArchived.Text, kMsgNothingArchived.Caption);
    return;
  }
  const bool leftOut = outcome.Count < outcome.PlainFileCount ||
                       std::any_of(outcome.NotArchived.begin(), outcome.NotArchived.end(), LeftOut);
  if (leftOut) {
    FServices.CopyPassword(FEdit1Text);
    FServices.ShowMessage(kMsgNotAllProcessed.Text, kMsgNotAllProcessed.Caption);
  } else if (!FEdit1Text.empty()) {
    const TWindowMessage& message =
        FServices.CopyPassword(FEdit1Text) ? kMsgPasswordCopied : kMsgCopyFailed;
    FServices.ShowMessage(message.Text, message.Caption);
  }
}

void TMainWindowModel::CleanUp() {
  FItems.clear();
  ++FItemsVersion;
  FItemIndex = -1;
  FEdit2Text.clear();
  FButton3Caption = kCaptionCompress;
  FJobProgress = -1;
  FBusy = false;
  Changed();
  if (FCommandLineCount > 0) FServices.Terminate();
}

void TMainWindowModel::SetJobProgress(int percent) {
  FJobProgress = percent;
  Changed();
}
