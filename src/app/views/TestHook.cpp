// The end-to-end test hook: press the compress button and answer the message boxes.
#include "app/views/TestHook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>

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

}  // namespace

void InstallTestHookIfAsked(QWidget& mainWindow) {
  if (qEnvironmentVariableIntValue(kAutoPressVariable) != 1) return;
  auto* poll = new QTimer(&mainWindow);
  QObject::connect(poll, &QTimer::timeout, poll, &AnswerMessageBox);
  poll->start(kPollIntervalMs);
  QTimer::singleShot(0, &mainWindow, [&mainWindow] {
    if (auto* button = mainWindow.findChild<QPushButton*>(QStringLiteral("Button3"))) {
      button->click();
    }
  });
}
