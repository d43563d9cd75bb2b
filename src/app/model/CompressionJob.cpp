// The compression job behind the "圧縮" button: the questions, the sorting of the list into
// plain files and folders with all their subfolders, writing the archive through the zipper,
// checking it with the browser, the password on the clipboard, the outcome message and the
// clean-up that resets the window (and ends the program when it was started with items).
//
// Beyond counting the plain files, the job also treats as unprocessed every item the zipper
// reported as dropped (except a duplicate name, which is no loss) and every listed path or
// subfolder that the engine cannot address; otherwise a file inside a listed folder that could
// not be archived would end in a success message.
#include <stdexcept>

#include "app/model/ArchiveName.h"
#include "app/model/JobMessages.h"
#include "app/model/MainWindowModel.h"
#include "archive/SvArcTyp.h"
#include "archive/SvUtils.h"
#include "platform/CodePages.h"
#include "platform/Delivery.h"
#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

namespace {

constexpr char16_t kEngineSeparator = u'\\';

std::optional<std::u16string> EngineFormOf(const std::u16string& hostPath) {
  return EnginePathOf(U16ToUtf8(hostPath));
}

std::u16string EngineFormOrFail(const std::u16string& hostPath) {
  auto enginePath = EngineFormOf(hostPath);
  if (!enginePath) throw std::runtime_error("path cannot be addressed: " + U16ToUtf8(hostPath));
  return *enginePath;
}

}  // namespace

struct TMainWindowModel::TJobRun {
  std::unique_ptr<TJobZipper> Zipper;
  std::unique_ptr<TJobBrowser> Browser;
  std::u16string ArchiveName;  // engine form of Edit2
  // The listed plain files, and the listed folders with all their subfolders; engine form.
  std::vector<std::u16string> PlainFiles;
  std::vector<std::u16string> FolderEntries;
  // Something listed could not go into the archive although it exists.
  bool SomethingLeftOut = false;
  // The user chose to overwrite the file at the archive name: it is replaced once the new
  // archive is complete (never deleted first, never added to).
  bool ReplaceExisting = false;
};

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
    BuildLists(run);
    WriteAndCheck(run);
  } catch (...) {
    FServices.ShowMessage(kMsgFailure.Text, kMsgFailure.Caption);
  }
  CleanUp(run);
}

TMainWindowModel::TQuestions TMainWindowModel::AskQuestions(TJobRun& run) {
  if (FEdit2Text.empty()) {
    FServices.ShowMessage(kMsgNoArchiveName.Text, kMsgNoArchiveName.Caption);
    return TQuestions::kStop;
  }
  const auto archiveName = EngineFormOf(FEdit2Text);
  // Anything at the name counts, a link that leads nowhere included.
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

void TMainWindowModel::BuildLists(TJobRun& run) {
  FButton3Caption = kCaptionCompressing;
  Changed();
  const size_t count = FItems.size();
  for (size_t i = 0; i < count; ++i) {
    const auto entry = EngineFormOf(FItems[i]);
    if (!entry) {
      run.SomethingLeftOut = true;
      continue;
    }
    if (FileExists(*entry)) {
      run.PlainFiles.push_back(*entry);
    } else if (DirectoryExists(*entry)) {
      run.FolderEntries.push_back(*entry);
      std::vector<std::string> unaddressable;
      for (auto& folder : ListSubdirectoriesDeep(*entry, &unaddressable)) {
        run.FolderEntries.push_back(std::move(folder));
      }
      if (!unaddressable.empty()) run.SomethingLeftOut = true;
    }
    // Neither: the entry vanished since it was listed, and is skipped.
  }
}

void TMainWindowModel::WriteAndCheck(TJobRun& run) {
  run.Zipper = FComponents.NewZipper();
  run.Zipper->OnProgress = [this](uint8_t percent) { SetJobProgress(percent); };
  run.Zipper->OnItemFailure = [&run](int32_t errorClass, int32_t errorCode) {
    // A duplicate name only says the stored name was already taken: nothing is lost.
    if (errorClass != ecArchiveError || errorCode != kSvDuplicateNameCode) {
      run.SomethingLeftOut = true;
    }
  };
  run.ArchiveName = EngineFormOrFail(FEdit2Text);
  run.Zipper->SetTempDirectory(u"");
  run.Zipper->SetBaseDirectory(EngineFormOrFail(FolderPartOf(FItems[0])));
  if (run.ReplaceExisting) run.Zipper->SetReplaceExisting(true);
  run.Zipper->SetFileName(run.ArchiveName);
  run.Zipper->SetPassword(ToAnsi(FEdit1Text));
  run.Zipper->SetAutoSave(false);
  run.Zipper->SetDOSMode(false);

  const std::u16string prefix = run.Zipper->BaseDirectory() + kEngineSeparator;
  // Searching a large tree sends no progress; the window still repaints between masks.
  for (const auto& file : run.PlainFiles) {
    run.Zipper->AddFiles(RelativeForm(file, prefix), 0);
    Changed();
  }
  for (const auto& folder : run.FolderEntries) {
    run.Zipper->AddFiles(RelativeForm(folder, prefix) + kAllFilesMask, 0);
    Changed();
  }
  run.Zipper->Save();
  run.Zipper->CloseArchive();

  run.Browser = FComponents.NewBrowser();
  run.Browser->OpenArchive(run.ArchiveName);
  if (run.Browser->Count() < static_cast<int32_t>(run.PlainFiles.size()) || run.SomethingLeftOut) {
    FServices.CopyPassword(FEdit1Text);
    FServices.ShowMessage(kMsgNotAllProcessed.Text, kMsgNotAllProcessed.Caption);
  } else if (!FEdit1Text.empty()) {
    const TWindowMessage& outcome =
        FServices.CopyPassword(FEdit1Text) ? kMsgPasswordCopied : kMsgCopyFailed;
    FServices.ShowMessage(outcome.Text, outcome.Caption);
  }
  run.Browser->CloseArchive();
}

void TMainWindowModel::CleanUp(TJobRun& run) {
  run.Zipper.reset();
  run.Browser.reset();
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
