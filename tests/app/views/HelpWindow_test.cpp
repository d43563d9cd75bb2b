// The help window under the offscreen platform: labels and buttons at their design places, the
// buttons' targets, and closing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../model/RecordingServices.h"
#include "app/model/HelpWindowModel.h"
#include "app/views/Unit2.h"

namespace {

const QString kMincho = QStringLiteral("ＭＳ 明朝");
const QString kTahoma = QStringLiteral("Tahoma");

// Drives a TForm2 by mouse and keyboard over a THelpWindowModel whose services only record, so no
// folder or document is really opened. A click passes from the button through the model into
// Services.Calls, where it is read back as text. Form uses Model and Model uses Services, so the
// three members must stay declared in this order. Each test gets a new form, which stays hidden
// until the test shows it.
class HelpWindowTest : public ::testing::Test {
 protected:
  TRecordingServices Services;
  THelpWindowModel Model{Services, u"/opt/sorvane/"};
  TForm2 Form{Model, nullptr};
};

TEST_F(HelpWindowTest, WindowIsAsDesigned) {
  EXPECT_EQ(Form.objectName(), QStringLiteral("Form2"));
  EXPECT_EQ(Form.windowTitle(), QStringLiteral("説　明"));
  EXPECT_EQ(Form.size(), QSize(709, 450));
  EXPECT_FALSE(Form.isVisible());
  EXPECT_EQ(Form.font().family(), kTahoma);
  EXPECT_EQ(Form.font().pixelSize(), 11);

  struct Design {
    const char* Name;
    QRect Place;
    QString Font;
    int Height;
  };
  const Design designs[] = {
      {"Label1", {24, 20, 670, 19}, kMincho, 19},
      {"Label2", {24, 70, 440, 19}, kMincho, 19},
      {"Label3", {24, 120, 600, 19}, kMincho, 19},
      {"Label4", {24, 170, 520, 19}, kMincho, 19},
      {"Label5", {24, 247, 650, 19}, kMincho, 19},
      {"Label6", {24, 297, 410, 19}, kMincho, 19},
      {"Label7", {24, 373, 570, 19}, kMincho, 19},
      {"Label8", {432, 432, 254, 13}, kTahoma, 11},
      {"Button1", {191, 293, 84, 29}, kMincho, 19},
      {"Button2", {175, 241, 159, 33}, kMincho, 19},
      {"Button3", {598, 367, 102, 33}, kMincho, 19},
      {"Button4", {526, 293, 174, 52}, kTahoma, 19},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.Name);
    auto* widget = Form.findChild<QWidget*>(QString::fromLatin1(d.Name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), d.Place);
    EXPECT_EQ(widget->font().family(), d.Font);
    EXPECT_EQ(widget->font().pixelSize(), d.Height);
  }
  const auto text = [this](const char* name) {
    return Form.findChild<QLabel*>(QString::fromLatin1(name))->text();
  };
  EXPECT_EQ(text("Label2"), QStringLiteral("ファイルはドラッグ＆ドロップで追加できます。"));
  EXPECT_EQ(text("Label3"),
            QStringLiteral("ファイル名をダブルクリックすると作成ファイル名が変わります。"));
  EXPECT_EQ(text("Label4"), QStringLiteral("圧縮後、パスワードはクリップボードにコピーされます。"));
  EXPECT_TRUE(text("Label6").endsWith(QStringLiteral("。 ")));
  EXPECT_TRUE(text("Label8").endsWith(QStringLiteral("version 1.0")));
  // Nothing on the window still speaks of Windows.
  for (QLabel* label : Form.findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains(QStringLiteral(".exe"))) << label->text().toStdString();
    EXPECT_FALSE(label->text().contains(QStringLiteral("C:\\"))) << label->text().toStdString();
  }
  EXPECT_EQ(Form.findChild<QPushButton*>(QStringLiteral("Button1"))->text(),
            QStringLiteral("SendTo"));
  EXPECT_EQ(Form.findChild<QPushButton*>(QStringLiteral("Button3"))->text(),
            QStringLiteral("閉じる"));
  EXPECT_EQ(Form.findChild<QPushButton*>(QStringLiteral("Button4"))->text(),
            QStringLiteral("説明書"));
}

TEST_F(HelpWindowTest, ButtonsOpenTheirPlacesAndCloseCloses) {
  Form.show();
  for (const char* name : {"Button1", "Button2", "Button4"}) {
    QTest::mouseClick(Form.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
  }
  // Button1 and Button4 append to the folder given to Model, which therefore ends in a slash;
  // Button2 opens that folder itself.
  EXPECT_THAT(Services.Calls,
              ::testing::ElementsAre("open folder /opt/sorvane/sendto", "open folder /opt/sorvane/",
                                     "open document /opt/sorvane/Sorvane解説.pdf"));
  // Opening a target leaves the window up; it goes away only after the click on Button3.
  EXPECT_TRUE(Form.isVisible());
  QTest::mouseClick(Form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
  EXPECT_FALSE(Form.isVisible());
}

// Enter on a focused button presses it, as on Windows: "SendTo" opens its folder, "閉じる" closes.
TEST_F(HelpWindowTest, EnterPressesTheFocusedButton) {
  Form.show();
  Form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  auto* sendTo = Form.findChild<QPushButton*>(QStringLiteral("Button1"));
  sendTo->setFocus();
  QTest::keyClick(sendTo, Qt::Key_Return);
  EXPECT_THAT(Services.Calls, ::testing::ElementsAre("open folder /opt/sorvane/sendto"));
  EXPECT_TRUE(Form.isVisible());
  auto* close = Form.findChild<QPushButton*>(QStringLiteral("Button3"));
  close->setFocus();
  QTest::keyClick(close, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(Form.isVisible());
}

TEST_F(HelpWindowTest, TabVisitsTheButtonsInOrder) {
  Form.show();
  Form.activateWindow();
  // Without an active window focusWidget() is null and Tab has nowhere to go.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  auto* first = Form.findChild<QPushButton*>(QStringLiteral("Button1"));
  first->setFocus();
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The name is noted before Tab is pressed, so the list starts with Button1 and four rounds
    // cover four buttons.
    order.push_back(QApplication::focusWidget()->objectName().toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_THAT(order, ::testing::ElementsAre("Button1", "Button2", "Button3", "Button4"));
}

}  // namespace
