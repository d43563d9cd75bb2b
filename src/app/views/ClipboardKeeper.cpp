// Secret clipboard text that survives the program's end.
#include "app/views/ClipboardKeeper.h"

#include <QtGui/qguiapplication_platform.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// Puts a secret text on the clipboard and, at the program's end, decides whether the process must
// live on to serve it. PutSecret remembers the text in FSecret; EndProgram later compares the
// clipboard with it through OwnsSecret. The program quits at once if nothing needs serving or a
// clipboard manager runs under X11; otherwise it waits without windows until the text is replaced
// or FKeepFor runs out.
constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";
constexpr char kSecret[] = "secret";
constexpr char kClipboardManagerAtom[] = "CLIPBOARD_MANAGER";

}  // namespace

TClipboardKeeper::TClipboardKeeper(QObject* parent, std::chrono::milliseconds keepFor)
    : QObject(parent), FKeepFor(keepFor) {}

// On these platforms the program that copied a text serves it to the others, so the text can
// vanish with the process.
bool TClipboardKeeper::SharedClipboard() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

bool TClipboardKeeper::PutSecret(const QString& text) {
  auto mime = std::make_unique<QMimeData>();
  mime->setText(text);
  mime->setData(QString::fromLatin1(kPasswordManagerHint), QByteArray(kSecret));
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard takes ownership of the MIME data, hence release().
  clipboard->setMimeData(mime.release(), QClipboard::Clipboard);
  FSecret = text;
  // Reading the text back, and checking ownership where the clipboard is shared, turns a refused
  // or already replaced copy into false.
  if (clipboard->text(QClipboard::Clipboard) != text) return false;
  return !SharedClipboard() || clipboard->ownsClipboard();
}

bool TClipboardKeeper::OwnsSecret() const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  // An empty secret never counts as owned, so it cannot delay the end.
  return !FSecret.isEmpty() && clipboard->ownsClipboard() &&
         clipboard->text(QClipboard::Clipboard) == FSecret;
}

bool TClipboardKeeper::ClipboardManagerRunning() {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return false;
  xcb_connection_t* connection = x11->connection();
  // With only_if_exists the server creates no atom; XCB_ATOM_NONE then means that no manager can
  // own the selection.
  const auto atomCookie = xcb_intern_atom(
      connection, /*only_if_exists=*/1, std::strlen(kClipboardManagerAtom), kClipboardManagerAtom);
  xcb_intern_atom_reply_t* atomReply = xcb_intern_atom_reply(connection, atomCookie, nullptr);
  if (atomReply == nullptr) return false;
  const xcb_atom_t atom = atomReply->atom;
  std::free(atomReply);
  if (atom == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* ownerReply =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr);
  if (ownerReply == nullptr) return false;
  const bool running = ownerReply->owner != XCB_NONE;
  std::free(ownerReply);
  return running;
#else
  return false;
#endif
}

void TClipboardKeeper::EndProgram() {
  // A repeated request must not start a second wait.
  if (FEnding) return;
  FEnding = true;
  const bool handedOver =
      QGuiApplication::platformName() == QLatin1String("xcb") && ClipboardManagerRunning();
  if (!SharedClipboard() || !OwnsSecret() || handedOver) {
    Quit();
    return;
  }
  FKeeping = true;
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    // Change signals that leave our secret in place are ignored.
    if (mode == QClipboard::Clipboard && !OwnsSecret()) Quit();
  });
  QTimer::singleShot(FKeepFor, this, &TClipboardKeeper::Quit);
}

void TClipboardKeeper::Quit() {
  // Queued, so the quit runs from the event loop after the current handler has returned.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
