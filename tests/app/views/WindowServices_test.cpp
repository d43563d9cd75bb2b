// The Qt side of the outside world: message boxes without icon whose standard buttons read in
// Japanese, each wide enough for its title (an empty one kept blank), and the password on the
// clipboard marked as a secret.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include "app/model/JobMessages.h"
#include "app/views/ClipboardKeeper.h"
#include "app/views/QtWindowServices.h"

namespace {

struct SeenBox {
  QString Title, Text;
  int Width = 0;
  int TitleAdvance = 0;  // the title in the box's font, bold
  QMessageBox::Icon Icon = QMessageBox::Information;
  QStringList Buttons;
};

// Looks at the next message box once it is up and answers it with `answer`.
void AnswerNextBox(SeenBox& seen, QMessageBox::StandardButton answer) {
  QTimer::singleShot(0, [&seen, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen.Title = box->windowTitle();
    seen.Width = box->width();
    QFont bold = box->font();
    bold.setBold(true);
    seen.TitleAdvance = QFontMetrics(bold).horizontalAdvance(seen.Title);
    seen.Text = box->text();
    seen.Icon = box->icon();
    for (QAbstractButton* button : box->buttons()) seen.Buttons << button->text();
    box->button(answer)->click();
  });
}

class WindowServicesTest : public ::testing::Test {
 protected:
  TClipboardKeeper Clipboard;
  TQtWindowServices Services{Clipboard};
};

TEST_F(WindowServicesTest, QuestionsHaveNoIconAndJapaneseButtons) {
  SeenBox seen;
  AnswerNextBox(seen, QMessageBox::No);
  EXPECT_FALSE(Services.AskYesNo(kMsgOverwrite.Text, kMsgOverwrite.Caption));
  EXPECT_EQ(seen.Title, QStringLiteral("既にZIPファイルがあります"));
  EXPECT_EQ(seen.Text, QStringLiteral("既存ファイルを上書きしますか。"));
  EXPECT_EQ(seen.Icon, QMessageBox::NoIcon);
  EXPECT_TRUE(seen.Buttons.contains(QStringLiteral("はい(&Y)")) ||
              seen.Buttons.contains(QStringLiteral("はい")))
      << seen.Buttons.join(QLatin1Char('|')).toStdString();

  AnswerNextBox(seen, QMessageBox::Yes);
  EXPECT_TRUE(Services.AskYesNo(kMsgShortPassword.Text, kMsgShortPassword.Caption));
}

TEST_F(WindowServicesTest, MessagesKeepAnEmptyCaptionEmpty) {
  SeenBox seen;
  AnswerNextBox(seen, QMessageBox::Ok);
  Services.ShowMessage(kMsgPasswordCopied.Text, kMsgPasswordCopied.Caption);
  // Not empty for Qt, which would show the program's name instead, but blank to the eye.
  EXPECT_EQ(seen.Title, QString(QChar(0x200B)));
  EXPECT_EQ(seen.Icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen.Buttons.size(), 1);
}

// Each box is wide enough for its title, next to the window manager's buttons: "Error" on a box
// that fits "障害発生" alone was hidden, and the long questions' titles were cut.
TEST_F(WindowServicesTest, EveryBoxIsWideEnoughForItsTitle) {
  constexpr int kChrome = 150;
  for (const TWindowMessage& message : {kMsgFailure, kMsgNotAllProcessed, kMsgNoArchiveName}) {
    SeenBox seen;
    AnswerNextBox(seen, QMessageBox::Ok);
    Services.ShowMessage(message.Text, message.Caption);
    EXPECT_GE(seen.Width, seen.TitleAdvance + kChrome) << seen.Title.toStdString();
  }
  for (const TWindowMessage& message : {kMsgOverwrite, kMsgNoPassword, kMsgShortPassword}) {
    SeenBox seen;
    AnswerNextBox(seen, QMessageBox::Yes);
    Services.AskYesNo(message.Text, message.Caption);
    EXPECT_GE(seen.Width, seen.TitleAdvance + kChrome) << seen.Title.toStdString();
  }
}

TEST_F(WindowServicesTest, ThePasswordOnTheClipboardIsMarkedSecret) {
  EXPECT_TRUE(Services.CopyPassword(u"pa55word"));
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->text(), QStringLiteral("pa55word"));
  EXPECT_EQ(mime->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
}

}  // namespace
