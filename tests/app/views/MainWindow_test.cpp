// The main window under the offscreen platform: controls as designed, events reaching the
// model (drops anywhere, presses on the generator, masking, list keys), and the job's progress
// on the compress button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QUrl>

#include "../ChildProcess.h"
#include "../TempFolder.h"
#include "../model/RecordingComponents.h"
#include "../model/RecordingServices.h"
#include "app/model/MainWindowModel.h"
#include "app/views/Unit1.h"
#include "components/SvPackParts.h"
#include "components/SvZBrows.h"
#include "platform/HostPath.h"
#include "platform/Random.h"

namespace {

const QString kGothic = QStringLiteral("ＭＳ ゴシック");
const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");

// Runs a shown, active TForm1 over a TMainWindowModel, with recorders for the services and
// components but SecureRandomBelow as the random source, so tests check a password's length and
// never its characters. Most tests send Qt events to controls found by object name and read the
// result from the widgets, the model or the recorders. Some call the model directly and expect the
// controls to follow. SetUp shows and activates the form first, because focus and key handling
// depend on it.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty list is the command line, so showing this form adds no files and sets no password.
    Form = std::make_unique<TForm1>(Model, std::vector<std::u16string>{}, [] {});
    Form->show();
    Form->activateWindow();
    // A fatal failure in SetUp keeps the test body from running, so no test works on an inactive
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }

  // Looks a control up by object name and type; one of another type counts as missing. A miss is
  // recorded as a failure with its name, but the test goes on and the caller receives null.
  template <class T>
  T* Control(const char* name) {
    T* control = Form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // Plays a drop on the centre of the target as two events. The enter must come first and be
  // accepted, since Qt passes a drop on to the widget that accepted the enter. sendEvent returns
  // after delivery, so mime may live on the stack and callers can check the list at once.
  void Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted()) << target->objectName().toStdString();
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }

  // The simulated presses do not carry a pointer away from the widget, so the leave event that
  // masks Edit1 again is sent by hand.
  static void Leave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
  }

  TRecordingServices Services;
  TRecordingComponents Components;
  TMainWindowModel Model{Services, Components, &SecureRandomBelow};
  // Declared last so that it is destroyed first, while the model and the recorders it works with
  // still exist. It is a pointer because SetUp builds it.
  std::unique_ptr<TForm1> Form;
};

TEST_F(MainWindowTest, ControlsAreAsDesigned) {
  struct Design {
    const char* Name;
    const char* Caption;
    QString Font;
    int Height;
    const char* Hint;
  };
  const Design designs[] = {
      {"Button1", "パスワード生成", kGothic, 13, "左クリックで10桁、右クリックで14桁"},
      {"Edit1", "", kGothic, 16, "クリックで表示されます"},
      {"Button2", "作成ファイル", kGothic, 13, ""},
      {"Edit2", "", kGothic, 14, ""},
      {"Button3", "圧縮", kGothic, 13, ""},
      {"Button4", "リストクリア", kPGothic, 13, ""},
      {"Button5", "説　明", kGothic, 13, ""},
      {"ListBox1", "", kGothic, 14, ""},
      {"CheckBox1", "AES-256で暗号化", kGothic, 13,
       "オフのときは従来のZIP暗号化で、エクスプローラーやFinderでもそのまま開けます"},
      {"Label1",
       "受け取る人はWindowsでは7-Zip、MacではKekaかThe Unarchiverが必要です"
       "（エクスプローラーやFinderでは開けません）",
       kGothic, 13, ""},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.Name);
    auto* widget = Control<QWidget>(d.Name);
    ASSERT_NE(widget, nullptr);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text(), QString::fromUtf8(d.Caption));
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), QString::fromUtf8(d.Caption));
    }
    EXPECT_EQ(widget->font().family(), d.Font);
    EXPECT_EQ(widget->font().pixelSize(), d.Height);
    EXPECT_FALSE(widget->font().bold());
    EXPECT_EQ(widget->toolTip(), QString::fromUtf8(d.Hint));
  }
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Sorvane"));
  EXPECT_EQ(Form->objectName(), QStringLiteral("Form1"));
  EXPECT_NE(qobject_cast<QCheckBox*>(Control<QWidget>("CheckBox1")), nullptr);
  for (const char* panel : {"Panel1", "Panel2", "Panel3", "Panel4"})
    EXPECT_NE(Control<QWidget>(panel), nullptr);
  EXPECT_EQ(Control<QLineEdit>("Edit1")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Control<QLineEdit>("Edit2")->echoMode(), QLineEdit::Normal);
}

TEST_F(MainWindowTest, DesignFontsMapOntoTheJapaneseSystemFonts) {
  if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans Mono CJK JP"))) {
    GTEST_SKIP() << "fonts-noto-cjk is not installed";
  }
  // QFontInfo reports the font Qt really chose, whereas font().family() would only repeat the
  // design name. That choice depends on the installed fonts, hence the skip above.
  EXPECT_EQ(QFontInfo(Control<QWidget>("Button1")->font()).family(),
            QStringLiteral("Noto Sans Mono CJK JP"));
  EXPECT_EQ(QFontInfo(Control<QWidget>("Button4")->font()).family(),
            QStringLiteral("Noto Sans CJK JP"));
}

TEST_F(MainWindowTest, LayoutFollowsTheDesign) {
  EXPECT_EQ(Form->size(), QSize(884, 301));
  EXPECT_EQ(Control<QWidget>("Panel1")->geometry(), QRect(0, 0, 884, 26));
  EXPECT_EQ(Control<QWidget>("Panel2")->geometry(), QRect(0, 26, 884, 26));
  EXPECT_EQ(Control<QWidget>("Button1")->geometry(), QRect(1, 1, 114, 24));
  EXPECT_EQ(Control<QWidget>("Edit1")->width(), 884 - 2 - 114);
  EXPECT_EQ(Control<QWidget>("Panel3")->geometry(), QRect(0, 52, 81, 223));
  EXPECT_EQ(Control<QWidget>("Button3")->geometry(), QRect(1, 1, 79, 169));
  EXPECT_EQ(Control<QWidget>("Button4")->size(), QSize(79, 26));
  EXPECT_EQ(Control<QWidget>("Button5")->geometry().bottom(), 223 - 2);
  EXPECT_EQ(Control<QWidget>("ListBox1")->geometry(), QRect(81, 52, 803, 223));
  // The row of the encryption choice lies below them.
  EXPECT_EQ(Control<QWidget>("Panel4")->geometry(), QRect(0, 275, 884, 26));
  EXPECT_EQ(Control<QWidget>("CheckBox1")->geometry(), QRect(1, 1, 130, 24));
  EXPECT_EQ(Control<QWidget>("Label1")->geometry(), QRect(131, 1, 752, 24));

  // Controls follow a resize by their alignment.
  Form->resize(1000, 426);
  QApplication::processEvents();
  EXPECT_EQ(Control<QWidget>("Button1")->width(), 114);
  EXPECT_EQ(Control<QWidget>("Panel3")->width(), 81);
  EXPECT_EQ(Control<QWidget>("ListBox1")->geometry(), QRect(81, 52, 919, 348));
  EXPECT_EQ(Control<QWidget>("Button4")->height(), 26);
  EXPECT_EQ(Control<QWidget>("Panel4")->geometry(), QRect(0, 400, 1000, 26));
  EXPECT_EQ(Control<QWidget>("CheckBox1")->size(), QSize(130, 24));
}

// The check box and its note show whole in the Linux faces: the caption beside its indicator
// inside the box, the note's one line inside its row.
TEST_F(MainWindowTest, TheEncryptionChoiceAndItsNoteFit) {
  auto* box = Control<QCheckBox>("CheckBox1");
  QStyleOptionButton option;
  option.initFrom(box);
  option.text = box->text();
  const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
  EXPECT_LE(text.left() + QFontMetrics(box->font()).horizontalAdvance(box->text()), box->width());
  auto* note = Control<QLabel>("Label1");
  EXPECT_LE(QFontMetrics(note->font()).horizontalAdvance(note->text()),
            note->contentsRect().width());
  EXPECT_LE(QFontMetrics(note->font()).height(), note->height());
}

// Every caption lies inside its button's frame with the style's margin around it ("リストクリア"
// in the Linux Japanese face is wider than the 79 pixels the design gives it): the font is
// condensed, the button keeps its size and its characters their height.
TEST_F(MainWindowTest, EveryCaptionFitsInsideItsButton) {
  for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5"}) {
    auto* button = Control<QPushButton>(name);
    QStyleOptionButton option;
    option.initFrom(button);
    const int inside =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
        button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    // Measured with the button's own font, so any condensing already applied to it counts.
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()), inside) << name;
  }
  EXPECT_EQ(Control<QWidget>("Button4")->size(), QSize(79, 26));
  EXPECT_EQ(Control<QWidget>("Button4")->font().pixelSize(), 13);
}

TEST_F(MainWindowTest, TabVisitsTheControlsInDesignOrder) {
  std::vector<std::string> order;
  QWidget* widget = Control<QWidget>("Button1");
  widget->setFocus();
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    order.push_back(QApplication::focusWidget()->objectName().toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_THAT(order,
              ::testing::ElementsAre("Button1", "Edit1", "Button2", "Edit2", "Button3", "Button4",
                                     "Button5", "ListBox1", "CheckBox1", "Button1"));
}

// Enter on a focused button presses it, as on Windows; Space still does; Enter in an edit or on
// the generator button (which has no click handler) presses nothing.
TEST_F(MainWindowTest, EnterPressesTheFocusedButton) {
  auto* list = Control<QListWidget>("ListBox1");
  for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    Model.FormFilesDropped({u"/a/one.txt", u"/b/two.txt"});
    ASSERT_EQ(list->count(), 2);
    auto* clear = Control<QPushButton>("Button4");
    clear->setFocus();
    QTest::keyClick(clear, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(list->count(), 0) << "リストクリア was not pressed";
  }
  Model.FormFilesDropped({u"/a/one.txt"});
  Control<QWidget>("Edit2")->setFocus();
  QTest::keyClick(Control<QWidget>("Edit2"), Qt::Key_Return);
  Control<QWidget>("Button1")->setFocus();
  QTest::keyClick(Control<QWidget>("Button1"), Qt::Key_Return);
  EXPECT_EQ(list->count(), 1);
  EXPECT_TRUE(Model.Edit1Text().empty());
  EXPECT_THAT(Services.Calls, ::testing::IsEmpty());

  // Enter on "作成ファイル" opens the save dialog, on "説　明" the help window.
  for (const char* name : {"Button2", "Button5"}) {
    Control<QWidget>(name)->setFocus();
    QTest::keyClick(Control<QWidget>(name), Qt::Key_Return);
  }
  EXPECT_THAT(Services.Calls, ::testing::ElementsAre("copy ", "dialog /a/one.zip in /a/", "help"));
}

TEST_F(MainWindowTest, ADropAnywhereReachesTheList) {
  // The list is a scroll area, so its drops arrive at the viewport. The https address beside the
  // local file is passed over, which is why four URLs end as three rows.
  Drop(Control<QListWidget>("ListBox1")->viewport(),
       {QUrl::fromLocalFile(QStringLiteral("/data/写真")), QUrl(QStringLiteral("https://x/y"))});
  Drop(Control<QWidget>("Edit2"), {QUrl(QStringLiteral("file:///data/a%20b.txt"))});
  Drop(Control<QWidget>("Button3"), {QUrl(QStringLiteral("file:///data/folder/"))});
  // The name comes from the first drop; the two later drops leave it alone.
  EXPECT_EQ(Control<QLineEdit>("Edit2")->text(), QStringLiteral("/data/写真.zip"));
  auto* list = Control<QListWidget>("ListBox1");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("/data/写真"));
  // The %20 of the URL has become a blank, and below, the folder has lost its closing slash.
  EXPECT_EQ(list->item(1)->text(), QStringLiteral("/data/a b.txt"));
  EXPECT_EQ(list->item(2)->text(), QStringLiteral("/data/folder"));
}

TEST_F(MainWindowTest, ADropWithoutLocalFilesIsRefused) {
  QMimeData mime;
  mime.setText(QStringLiteral("just text"));
  auto* edit = Control<QWidget>("Edit2");
  QDragEnterEvent enter(edit->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

TEST_F(MainWindowTest, GeneratorPressesAndMasking) {
  auto* button = Control<QPushButton>("Button1");
  auto* edit = Control<QLineEdit>("Edit1");
  EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), '*');
  // Left and middle press give 10 characters, right gives 14. In each round the new password is
  // readable and on the clipboard at once, and is masked when the pointer leaves the button.
  for (auto [mouseButton, length] : {std::pair{Qt::LeftButton, 10}, std::pair{Qt::RightButton, 14},
                                     std::pair{Qt::MiddleButton, 10}}) {
    QTest::mousePress(button, mouseButton);
    QTest::mouseRelease(button, mouseButton);
    EXPECT_EQ(edit->text().size(), length);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(Services.Clipboard, edit->text().toStdU16String());
    Leave(button);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  }
  // The keyboard does not generate.
  const QString before = edit->text();
  button->setFocus();
  // Space would click an ordinary push button. The unchanged text shows that generating hangs on
  // the mouse press and not on the click.
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(edit->text(), before);

  QTest::mousePress(edit, Qt::RightButton);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
  QTest::mouseRelease(edit, Qt::RightButton);
  // Releasing the button does not mask the text again; only leaving the field does.
  EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
  Leave(edit);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
}

TEST_F(MainWindowTest, TypingReachesTheModel) {
  QTest::keyClicks(Control<QLineEdit>("Edit1"), QStringLiteral("abc"));
  QTest::keyClicks(Control<QLineEdit>("Edit2"), QStringLiteral("/x.zip"));
  EXPECT_EQ(Model.Edit1Text(), u"abc");
  EXPECT_EQ(Model.Edit2Text(), u"/x.zip");
}

TEST_F(MainWindowTest, TabbingOntoTheNameButtonMasksAndCopies) {
  Control<QLineEdit>("Edit1")->setFocus();
  QTest::keyClicks(Control<QLineEdit>("Edit1"), QStringLiteral("typed"));
  // Makes the text readable first. Edit1 starts out masked, so without this press the check for
  // Password below would pass even if Tab did nothing.
  QTest::mousePress(Control<QLineEdit>("Edit1"), Qt::LeftButton);
  QTest::keyClick(Control<QWidget>("Edit1"), Qt::Key_Tab);
  EXPECT_EQ(Control<QLineEdit>("Edit1")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Services.Calls.back(), "copy typed");
}

TEST_F(MainWindowTest, DeleteKeyAndDoubleClickOnTheList) {
  Model.FormFilesDropped({u"/a/one.txt", u"/b/two.txt", u"/c/three.txt"});
  auto* list = Control<QListWidget>("ListBox1");
  list->setFocus();  // makes a row current, but selects none
  QTest::keyClick(list, Qt::Key_Delete);
  // The point lies below the three rows, so the double click hits no item and Edit2 keeps its
  // name.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 200));
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(Control<QLineEdit>("Edit2")->text(), QStringLiteral("/a/one.zip"));  // from the drop

  // visualItemRect uses viewport coordinates, so the clicks go to the viewport too.
  const QRect second = list->visualItemRect(list->item(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  EXPECT_EQ(Control<QLineEdit>("Edit2")->text(), QStringLiteral("/b/two.zip"));
  // Delete works with Shift held as well. Row 1 goes, and three.txt moves up from index 2 to 1.
  QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), QStringLiteral("/c/three.txt"));
  QTest::keyClick(list, Qt::Key_Delete);  // nothing selected any more
  EXPECT_EQ(list->count(), 2);
}

TEST_F(MainWindowTest, TheCompressButtonShowsProgressWhileTheJobRuns) {
  TTempFolder folder;
  folder.File("a.txt");
  Model.FormFilesDropped({folder.Host("a.txt")});
  Model.SetEdit1Text(u"0123456789");
  std::vector<std::string> captions;
  auto* button = Control<QPushButton>("Button3");
  // The recorder reports 40 once during the save, so exactly one caption is expected.
  Components.State.ProgressDuringSave = {40};
  // Runs while mouseClick below is still in progress, since the job finishes before the click
  // returns. The locals captured by reference are therefore still alive, and the caption is read
  // in the middle of the job.
  Components.State.AtProgress = [&](uint8_t) {
    captions.push_back(button->text().toStdString());
    // The window cannot be closed while the job runs.
    EXPECT_FALSE(Form->close());
  };
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_THAT(captions, ::testing::ElementsAre("圧縮中\n40%"));
  EXPECT_EQ(button->text(), QStringLiteral("圧縮"));
  // A finished job empties the list and gives the button its usual caption back.
  EXPECT_EQ(Control<QListWidget>("ListBox1")->count(), 0);
}

// The box shows the model's choice and hands the user's change to it, by the mouse and by Space;
// the traditional cipher is where every window starts.
TEST_F(MainWindowTest, TheEncryptionChoiceIsTheModels) {
  auto* box = Control<QCheckBox>("CheckBox1");
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(Model.Encryption(), zeTraditional);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(Model.Encryption(), zeAes256);
  EXPECT_EQ(QApplication::focusWidget(), box);
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(Model.Encryption(), zeTraditional);
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_EQ(Model.Encryption(), zeAes256);
  Model.SetEncryption(zeTraditional);
  EXPECT_FALSE(box->isChecked());
  EXPECT_THAT(Services.Calls, ::testing::IsEmpty());
}

// While the job runs the box is greyed and a click changes nothing; the job takes the choice,
// which stays for the next job.
TEST_F(MainWindowTest, TheEncryptionChoiceRestsWhileTheJobRuns) {
  TTempFolder folder;
  folder.File("a.txt");
  Model.FormFilesDropped({folder.Host("a.txt")});
  Model.SetEdit1Text(u"0123456789");
  auto* box = Control<QCheckBox>("CheckBox1");
  QTest::mouseClick(box, Qt::LeftButton);
  Components.State.ProgressDuringSave = {40};
  bool seen = false;
  Components.State.AtProgress = [&](uint8_t) {
    seen = true;
    EXPECT_FALSE(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(Model.Encryption(), zeAes256);
  };
  QTest::mouseClick(Control<QPushButton>("Button3"), Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_THAT(Components.State.Log, ::testing::Contains("SetSaveSettings aes256 0123456789"));
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(box->isChecked());
}

// With the box ticked, "圧縮" writes WinZip AES-256 entries that 7-Zip opens with the password.
TEST(MainWindowEngineTest, TheTickedBoxWritesAnAesArchive) {
  TTempFolder folder;
  folder.File("送付/報告書.txt", std::string(5000, 'a'));
  folder.File("送付/sub/data.txt", "data\n");
  TRecordingServices services;
  const auto components = NewEngineComponents();
  TMainWindowModel model(services, *components, &SecureRandomBelow);
  TForm1 form(model, {}, [] {});
  form.show();
  model.FormFilesDropped({folder.Host("送付")});
  QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("Edit1")),
                   QStringLiteral("k7q2m9x4p1"));
  QTest::mouseClick(form.findChild<QCheckBox*>(QStringLiteral("CheckBox1")), Qt::LeftButton);
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
  EXPECT_THAT(
      services.Calls,
      ::testing::ElementsAre("copy k7q2m9x4p1",
                             "message [] パスワードをコピーしました、貼付けて保管してください。"));

  const std::string archive = folder.Path("送付.zip");
  TSvCustomZipBrowser browser;
  browser.OpenArchive(*EnginePathOf(archive));
  ASSERT_EQ(browser.Count(), 2);
  for (int i = 0; i < browser.Count(); ++i) {
    TSvZipAesField aes;
    ASSERT_TRUE(browser.GetItem(i)->WinZipAes(aes)) << i;
    EXPECT_EQ(WinZipAesKeySize(aes.Strength), 32u);
  }
  browser.CloseArchive();
  if (HaveTool("7zz")) {
    const auto [listed, listing] = RunShell("7zz l -slt -pk7q2m9x4p1 '" + archive + "'");
    EXPECT_EQ(listed, 0) << listing;
    EXPECT_THAT(listing, ::testing::HasSubstr("Method = AES-256 Deflate"));
    const auto [tested, testing] = RunShell("7zz t -pk7q2m9x4p1 '" + archive + "'");
    EXPECT_EQ(tested, 0) << testing;
    EXPECT_NE(RunShell("7zz t -pwrong '" + archive + "'").first, 0);
  }
}

TEST_F(MainWindowTest, TheCommandLineIsTakenWhenTheWindowFirstShows) {
  TTempFolder folder;
  folder.File("a.txt");
  TRecordingServices services;
  TRecordingComponents components;
  TMainWindowModel model(services, components, &SecureRandomBelow);
  // Uses its own model and form, because the fixture's form was shown with an empty command line.
  // Of the two arguments the path becomes an item and pwd= fills Edit1.
  TForm1 form(model, {folder.Host("a.txt"), u"pwd=secret"}, [] {});
  // Constructing the form only keeps the arguments; nothing reaches the model before the first
  // show.
  EXPECT_TRUE(model.Items().empty());
  form.show();
  form.hide();
  form.show();
  // Still one item after the second show, so the arguments are not taken again.
  EXPECT_EQ(model.Items().size(), 1u);
  EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("secret"));
  EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->echoMode(), QLineEdit::Password);
}

}  // namespace
