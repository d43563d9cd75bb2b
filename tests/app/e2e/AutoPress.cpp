// sorvane-autopress: the desktop program built for the end-to-end tests, never installed. Once
// the window is shown it presses "圧縮", answers every message box with its first button (Yes or
// OK) and writes each box's caption and text to standard error, so a test can run the program
// from start to end without a person. The program users run has none of this.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/views/Program.h"
#include "app/views/Unit1.h"

namespace {

constexpr int kPollIntervalMs = 20;

void AnswerMessageBox() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) return;
  // The title as a user reads it: the zero-width space that keeps an empty title empty is none.
  const QString title = box->windowTitle().remove(QChar(0x200B));
  std::fprintf(stderr, "sorvane-test: message [%s] %s\n", title.toUtf8().constData(),
               box->text().toUtf8().constData());
  std::fflush(stderr);
  QAbstractButton* answer = box->button(QMessageBox::Yes);
  if (answer == nullptr) answer = box->button(QMessageBox::Ok);
  if (answer != nullptr) answer->click();
}

void PressCompressOnceShown(TForm1& mainWindow) {
  auto* poll = new QTimer(&mainWindow);
  QObject::connect(poll, &QTimer::timeout, poll, &AnswerMessageBox);
  poll->start(kPollIntervalMs);
  QTimer::singleShot(0, &mainWindow, [&mainWindow] {
    if (auto* button = mainWindow.findChild<QPushButton*>(QStringLiteral("Button3"))) {
      button->click();
    }
  });
}

}  // namespace

int main(int argc, char** argv) { return RunProgram(argc, argv, &PressCompressOnceShown); }
