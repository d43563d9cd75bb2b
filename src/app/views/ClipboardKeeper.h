// The password on the clipboard, marked as a secret, and kept there after the program's end.
//
// On X11 and Wayland the clipboard is served by the program that set it: when that program
// ends, the text is gone unless a clipboard manager took it over. So the program ends through
// EndProgram(): when a clipboard manager runs (X11: the CLIPBOARD_MANAGER selection has an
// owner), Qt hands the text to it on exit; otherwise the windows close, and the process stays
// in the background without a window, serving the clipboard until another program takes it
// or kKeepFor has passed. On platforms without a shared clipboard (offscreen, minimal) the
// program ends at once.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class TClipboardKeeper : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::minutes kKeepFor{10};

  explicit TClipboardKeeper(QObject* parent = nullptr,
                            std::chrono::milliseconds keepFor = kKeepFor);

  // Puts `text` on the clipboard with the hint "x-kde-passwordManagerHint" = "secret" that
  // clipboard-history tools honour. True when the clipboard now holds it and this keeper can
  // keep it after the program's end.
  bool PutSecret(const QString& text);

  // Ends the program once the event loop runs: at once, or after serving the clipboard from
  // the background (see above). Safe to call more than once.
  void EndProgram();

  // True while the windows are gone and the process only serves the clipboard.
  bool KeepingInBackground() const { return FKeeping; }

 private:
  bool OwnsSecret() const;
  static bool SharedClipboard();
  static bool ClipboardManagerRunning();
  void Quit();

  std::chrono::milliseconds FKeepFor;
  QString FSecret;
  bool FKeeping = false;
  bool FEnding = false;
};
