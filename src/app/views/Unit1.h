// The main window "Sorvane" (Form1): builds the controls of the design, forwards their events
// to the window's model and shows its state, including the job's progress on the compress
// button. Drops of local files and folders are taken anywhere on the window.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/views/DesignWidgets.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TMainWindowModel;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `arguments` reach the model's command-line intake when the window is first shown;
  // `endProgram` runs when the user closes the window.
  TForm1(TMainWindowModel& model, std::vector<std::u16string> arguments,
         std::function<void()> endProgram);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ConnectEvents();
  void Refresh();
  int SelectedRow() const;
  bool TakeDrop(QEvent* event);

  TMainWindowModel& FModel;
  std::vector<std::u16string> FArguments;
  std::function<void()> FEndProgram;
  bool FShown = false;
  bool FRefreshing = false;
  bool FWasBusy = false;
  uint64_t FShownItemsVersion = ~uint64_t{0};
  QElapsedTimer FSincePump;

  TDesignedControls FControls;
  QPushButton* FButton1 = nullptr;
  QLineEdit* FEdit1 = nullptr;
  QPushButton* FButton2 = nullptr;
  QLineEdit* FEdit2 = nullptr;
  QPushButton* FButton3 = nullptr;
  QPushButton* FButton4 = nullptr;
  QPushButton* FButton5 = nullptr;
  QListWidget* FListBox1 = nullptr;
  QCheckBox* FCheckBox1 = nullptr;
};
