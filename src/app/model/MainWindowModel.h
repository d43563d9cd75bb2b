// The main window without its toolkit: the path list, the two edits, the caption of the
// compress button and every handler of the window, the compression job included. The views
// forward events here and show the state; everything outside goes through TWindowServices,
// and the archive engine through the pack routine on TJobComponents.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/model/PasswordGenerator.h"
#include "app/model/WindowServices.h"
#include "components/SvPack.h"
#include "components/SvPackProgress.h"

enum class TMouseButton { mbLeft, mbRight, mbMiddle, mbOther };

// The virtual-key code of the Delete key, as the list's key handler receives it.
inline constexpr int kVkDelete = 46;

// A "pwd=" argument sets at most this many characters.
inline constexpr size_t kMaxArgumentPasswordLength = 99;

class TMainWindowModel {
 public:
  TMainWindowModel(TWindowServices& services, TJobComponents& components, TRandomBelow randomBelow);
  TMainWindowModel(const TMainWindowModel&) = delete;
  TMainWindowModel& operator=(const TMainWindowModel&) = delete;

  // The state the views show. Paths are host paths.
  const std::vector<std::u16string>& Items() const { return FItems; }
  // Changes whenever the list does, so a view need not compare the entries.
  uint64_t ItemsVersion() const { return FItemsVersion; }
  int ItemIndex() const { return FItemIndex; }
  const std::u16string& Edit1Text() const { return FEdit1Text; }
  bool Edit1Masked() const { return FEdit1Masked; }
  const std::u16string& Edit2Text() const { return FEdit2Text; }
  std::u16string_view Button3Caption() const { return FButton3Caption; }
  int32_t CommandLineCount() const { return FCommandLineCount; }
  // True while a job runs (from the click to the end of its clean-up).
  bool Busy() const { return FBusy; }
  // The job's progress in percent while it writes, -1 when there is none to show.
  int JobProgress() const { return FJobProgress; }
  // How the archive is encrypted: the traditional cipher (what every recipient's system opens;
  // the choice every run of the program starts with) or WinZip AES-256.
  TSvZipEncryption Encryption() const { return FEncryption; }

  // Called after every change of the state above, also in the middle of a job.
  void SetOnChange(std::function<void()> onChange) { FOnChange = std::move(onChange); }

  // Edits made by the user in the views.
  void SetItemIndex(int index);
  void SetEdit1Text(std::u16string text);
  void SetEdit2Text(std::u16string text);
  void SetEncryption(TSvZipEncryption encryption);

  // Intake: the command line when the window is first shown, and dropped files and folders.
  void FormShow(const std::vector<std::u16string>& arguments);
  void FormFilesDropped(const std::vector<std::u16string>& names);

  // The list.
  void ListBox1DblClick();
  void ListBox1KeyDown(int key);

  // The password field and its generator.
  void Button1MouseDown(TMouseButton button);
  void Button1MouseLeave();
  void Edit1MouseDown();
  void Edit1MouseLeave();

  // The buttons.
  void Button2Enter();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();

 private:
  enum class TQuestions { kGoOn, kStop };
  struct TJobRun;  // what the questions decided (CompressionJob.cpp)

  TQuestions AskQuestions(TJobRun& run);
  void WriteAndCheck(const TJobRun& run);
  void ShowOutcome(const TPackOutcome& outcome);
  void CleanUp();
  void SetJobProgress(int percent);
  void Changed();

  TWindowServices& FServices;
  TJobComponents& FComponents;
  TRandomBelow FRandomBelow;
  std::function<void()> FOnChange;

  std::vector<std::u16string> FItems;
  uint64_t FItemsVersion = 0;
  int FItemIndex = -1;
  std::u16string FEdit1Text;
  TSvZipEncryption FEncryption = zeTraditional;
  bool FEdit1Masked = true;
  std::u16string FEdit2Text;
  std::u16string FButton3Caption;
  int32_t FCommandLineCount = 0;
  bool FBusy = false;
  int FJobProgress = -1;
  TPackProgress FProgress;

  // The save dialog remembers its file name between clicks.
  std::u16string FSaveDialogFileName;
  std::u16string FSaveDialogInitialFolder;
};
