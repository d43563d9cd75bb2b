// A recording fake of the window's outside world: every call is kept as one line of text in
// order, questions are answered from a queue, and the clipboard, the save dialog and the
// random source do what a test tells them.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/model/WindowServices.h"
#include "platform/Text.h"

class TRecordingServices final : public TWindowServices {
 public:
  // Answers for AskYesNo in order; once they run out every question gets Yes.
  std::deque<bool> Answers;
  // What CopyPassword reports.
  bool CopyKeeps = true;
  // What the save dialog does: confirm with this name, or cancel when it is empty.
  std::u16string DialogChoice;
  // Runs while each question is open (the world may change while the user thinks).
  std::function<void()> WhileAsking;

  std::vector<std::string> Calls;
  std::u16string Clipboard;
  bool Terminated = false;

  bool AskYesNo(std::u16string_view text, std::u16string_view caption) override {
    Calls.push_back("ask [" + U16ToUtf8(caption) + "] " + U16ToUtf8(text));
    if (WhileAsking) WhileAsking();
    if (Answers.empty()) return true;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override {
    Calls.push_back("message [" + U16ToUtf8(caption) + "] " + U16ToUtf8(text));
  }
  bool CopyPassword(const std::u16string& text) override {
    Calls.push_back("copy " + U16ToUtf8(text));
    Clipboard = text;
    return CopyKeeps;
  }
  bool ChooseSaveName(std::u16string& fileName, const std::u16string& initialFolder) override {
    Calls.push_back("dialog " + U16ToUtf8(fileName) + " in " + U16ToUtf8(initialFolder));
    if (DialogChoice.empty()) return false;
    fileName = DialogChoice;
    return true;
  }
  void ShowHelpWindow() override { Calls.push_back("help"); }
  void Terminate() override {
    Calls.push_back("terminate");
    Terminated = true;
  }
  void OpenFolder(const std::u16string& path) override {
    Calls.push_back("open folder " + U16ToUtf8(path));
  }
  void OpenDocument(const std::u16string& path) override {
    Calls.push_back("open document " + U16ToUtf8(path));
  }
};
