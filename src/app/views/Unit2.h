// The help window "説　明" (Form2): a few lines on using the program, with buttons that open the
// folder of the file managers' entries, the installation folder and the manual. Created hidden
// at start and shown modally from the main window.
#pragma once

#include <QDialog>

#include "app/views/DesignWidgets.h"

class THelpWindowModel;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  TForm2(THelpWindowModel& model, QWidget* parent);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  THelpWindowModel& FModel;
  TDesignedControls FControls;
};
