// A recording stand-in for the engine's zipper and browser, for the job's paths that real files
// cannot reach (an item dropped during the save, a failure at a chosen step) and for checking
// the exact order of the job's calls. Every call is one line in Log; queries (Count) are not
// logged. Each AddFiles counts as one item taken.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "components/SvPackParts.h"
#include "platform/Text.h"

struct TRecordingEngineState {
  std::vector<std::string> Log;
  // The call (its name as logged, e.g. "Save") that throws.
  std::string FailAt;
  // Item failures reported during Save, and progress values sent during Save.
  std::vector<TJobItemFailure> FailuresDuringSave;
  std::vector<uint8_t> ProgressDuringSave;
  // Runs at each progress report, after the job has seen it.
  std::function<void(uint8_t)> AtProgress;
  // Reports sent during Save after ProgressDuringSave, in order: the overall percentage, or
  // (InItem) the progress within the item being written.
  struct TReport {
    bool InItem;
    uint8_t Percent;
  };
  std::vector<TReport> ReportsDuringSave;
  // What the browser counts.
  int32_t BrowserCount = 1000;
  // Items the zipper holds: one per AddFiles call.
  int32_t ZipperCount = 0;
  int ZippersAlive = 0;
  int BrowsersAlive = 0;

  void Call(const std::string& line) {
    Log.push_back(line);
    const std::string name = line.substr(0, line.find(' '));
    if (name == FailAt) throw std::runtime_error("injected failure at " + name);
  }
};

class TRecordingZipper final : public TJobZipper {
 public:
  explicit TRecordingZipper(TRecordingEngineState& state) : FState(state) { ++FState.ZippersAlive; }
  ~TRecordingZipper() override {
    --FState.ZippersAlive;
    FState.Log.push_back("~Zipper");
  }

  void SetTempDirectory(const std::u16string& v) override { Call("SetTempDirectory", v); }
  void SetBaseDirectory(const std::u16string& v) override {
    Call("SetBaseDirectory", v);
    // The archive keeps the folder without one trailing "\", unless that "\" is the whole
    // value or follows a drive colon.
    FBase = v;
    if (FBase.size() > 1 && FBase.back() == u'\\' && FBase[FBase.size() - 2] != u':') {
      FBase.pop_back();
    }
  }
  std::u16string BaseDirectory() override { return FBase; }
  void SetReplaceExisting(bool v) override {
    FState.Call(std::string("SetReplaceExisting ") + (v ? "1" : "0"));
  }
  void SetExpectedTarget(const TNameState& v) override {
    FState.Call(std::string("SetExpectedTarget ") + (v.Exists ? "taken" : "free"));
  }
  void SetFileName(const std::u16string& v) override { Call("SetFileName", v); }
  // "SetSaveSettings", what differs from the defaults, then the password's bytes.
  void SetSaveSettings(const TSvZipSaveSettings& v) override {
    std::string call = "SetSaveSettings ";
    if (v.Encryption == zeAes256) call += "aes256 ";
    if (v.Method != smBestMethod || v.Level != doNormal || v.Threads != 0)
      call += "method " + std::to_string(static_cast<int>(v.Method)) + " level " +
              std::to_string(static_cast<int>(v.Level)) + " threads " +
              std::to_string(v.Threads) + " ";
    FState.Call(call + v.Password.Bytes());
  }
  void SetAutoSave(bool v) override { FState.Call(std::string("SetAutoSave ") + (v ? "1" : "0")); }
  void SetDOSMode(bool v) override { FState.Call(std::string("SetDOSMode ") + (v ? "1" : "0")); }
  void AddFiles(const std::u16string& mask, uint32_t attr) override {
    FState.Call("AddFiles " + U16ToUtf8(mask) + " " + std::to_string(attr));
    ++FState.ZipperCount;
  }
  int32_t Count() override { return FState.ZipperCount; }
  void Save() override {
    FState.Call("Save");
    for (uint8_t percent : FState.ProgressDuringSave) {
      if (OnProgress) OnProgress(percent);
      if (FState.AtProgress) FState.AtProgress(percent);
    }
    for (const auto& report : FState.ReportsDuringSave) {
      if (!report.InItem && OnProgress) OnProgress(report.Percent);
      if (report.InItem && OnItemProgress) OnItemProgress(u"item", report.Percent);
    }
    // Each failure during the save drops its item, as the engine's save does.
    for (const TJobItemFailure& failure : FState.FailuresDuringSave) {
      if (OnItemFailure) OnItemFailure(failure);
      if (FState.ZipperCount > 0) --FState.ZipperCount;
    }
  }
  void CloseArchive() override { FState.Call("CloseArchive"); }

 private:
  void Call(const char* name, const std::u16string& value) {
    FState.Call(std::string(name) + " " + U16ToUtf8(value));
  }

  TRecordingEngineState& FState;
  std::u16string FBase;
};

class TRecordingBrowser final : public TJobBrowser {
 public:
  explicit TRecordingBrowser(TRecordingEngineState& state) : FState(state) {
    ++FState.BrowsersAlive;
  }
  ~TRecordingBrowser() override {
    --FState.BrowsersAlive;
    FState.Log.push_back("~Browser");
  }
  void OpenArchive(const std::u16string& name) override {
    FState.Call("OpenArchive " + U16ToUtf8(name));
  }
  int32_t Count() override { return FState.BrowserCount; }
  void CloseArchive() override { FState.Call("BrowserCloseArchive"); }

 private:
  TRecordingEngineState& FState;
};

class TRecordingComponents final : public TJobComponents {
 public:
  TRecordingEngineState State;

  std::unique_ptr<TJobZipper> NewZipper() override {
    State.Call("NewZipper");
    return std::make_unique<TRecordingZipper>(State);
  }
  std::unique_ptr<TJobBrowser> NewBrowser() override {
    State.Call("NewBrowser");
    return std::make_unique<TRecordingBrowser>(State);
  }
};
