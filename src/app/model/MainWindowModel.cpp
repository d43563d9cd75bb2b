// The main window's state and its handlers apart from the compression job: intake from the
// command line and from drops, the list, the password field with its generator, the save
// dialog and the help button.
#include "app/model/MainWindowModel.h"

#include "app/model/ArchiveName.h"
#include "app/model/CommandLine.h"
#include "app/model/JobMessages.h"
#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

namespace {

std::u16string PasswordOfArgument(const std::u16string& argument) {
  std::u16string password = argument.substr(4, kMaxArgumentPasswordLength);
  // Never keep half of a surrogate pair that the length limit cut through.
  if (!password.empty() && password.size() == kMaxArgumentPasswordLength &&
      password.back() >= 0xD800 && password.back() <= 0xDBFF) {
    password.pop_back();
  }
  return password;
}

}  // namespace

TMainWindowModel::TMainWindowModel(TWindowServices& services, TJobComponents& components,
                                   TRandomBelow randomBelow)
    : FServices(services),
      FComponents(components),
      FRandomBelow(std::move(randomBelow)),
      FButton3Caption(kCaptionCompress) {}

void TMainWindowModel::Changed() {
  if (FOnChange) FOnChange();
}

void TMainWindowModel::SetItemIndex(int index) {
  FItemIndex = (index >= 0 && index < static_cast<int>(FItems.size())) ? index : -1;
}

void TMainWindowModel::SetEdit1Text(std::u16string text) { FEdit1Text = std::move(text); }

void TMainWindowModel::SetEdit2Text(std::u16string text) { FEdit2Text = std::move(text); }

void TMainWindowModel::FormShow(const std::vector<std::u16string>& arguments) {
  FCommandLineCount = 0;
  for (const auto& argument : arguments) {
    const bool isPassword = IsPasswordArgument(argument);
    // A host name that the engine cannot address cannot be tested here. It is listed, so that
    // the job reports it instead of it vanishing silently, unless it presets the password:
    // a password must never show up in the list.
    const auto enginePath = EnginePathOf(U16ToUtf8(argument));
    const bool exists =
        enginePath ? (FileExists(*enginePath) || DirectoryExists(*enginePath)) : !isPassword;
    if (exists) {
      FItems.push_back(argument);
      ++FItemsVersion;
      ++FCommandLineCount;
    }
    if (isPassword) FEdit1Text = PasswordOfArgument(argument);
  }
  if (FCommandLineCount > 0) FEdit2Text = ProposeArchiveName(FItems[0]);
  Changed();
}

void TMainWindowModel::SetEncryption(TSvZipEncryption encryption) {
  if (FBusy || encryption == FEncryption) return;
  FEncryption = encryption;
  Changed();
}

void TMainWindowModel::FormFilesDropped(const std::vector<std::u16string>& names) {
  // The list belongs to a running job until its clean-up.
  if (FBusy) return;
  FItems.insert(FItems.end(), names.begin(), names.end());
  ++FItemsVersion;
  if (!names.empty() && FItems.size() == names.size()) FEdit2Text = ProposeArchiveName(FItems[0]);
  Changed();
}

void TMainWindowModel::ListBox1DblClick() {
  if (FItemIndex < 0) return;
  FEdit2Text = ProposeArchiveName(FItems[FItemIndex]);
  Changed();
}

void TMainWindowModel::ListBox1KeyDown(int key) {
  if (key != kVkDelete || FItemIndex < 0) return;
  FItems.erase(FItems.begin() + FItemIndex);
  ++FItemsVersion;
  FItemIndex = -1;
  Changed();
}

void TMainWindowModel::Button1MouseDown(TMouseButton button) {
  const size_t length =
      button == TMouseButton::mbRight ? kLongPasswordLength : kShortPasswordLength;
  std::u16string password;
  try {
    password = GeneratePassword(length, FRandomBelow);
  } catch (...) {
    // The field keeps what it held: a password that is not random must never appear there.
    FServices.ShowMessage(kMsgFailure.Text, kMsgFailure.Caption);
    return;
  }
  FEdit1Text = std::move(password);
  FEdit1Masked = false;
  Changed();
  FServices.CopyPassword(FEdit1Text);
}

void TMainWindowModel::Button1MouseLeave() {
  FEdit1Masked = true;
  Changed();
}

void TMainWindowModel::Edit1MouseDown() {
  FEdit1Masked = false;
  Changed();
}

void TMainWindowModel::Edit1MouseLeave() {
  FEdit1Masked = true;
  Changed();
}

void TMainWindowModel::Button2Enter() {
  FEdit1Masked = true;
  Changed();
  FServices.CopyPassword(FEdit1Text);
}

void TMainWindowModel::Button2Click() {
  if (FSaveDialogFileName.empty() && !FItems.empty()) {
    FSaveDialogFileName = ProposeArchiveName(FItems[0]);
    FSaveDialogInitialFolder = FolderPart(FItems[0]);
  }
  if (!FServices.ChooseSaveName(FSaveDialogFileName, FSaveDialogInitialFolder)) return;
  FEdit2Text = ProposeArchiveName(FSaveDialogFileName);
  Changed();
}

void TMainWindowModel::Button4Click() {
  FItems.clear();
  ++FItemsVersion;
  FItemIndex = -1;
  Changed();
}

void TMainWindowModel::Button5Click() { FServices.ShowHelpWindow(); }
