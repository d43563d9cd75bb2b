// The help window "説　明" (Form2): a few lines on installing and using the program, with
// buttons that open the folder of the file managers' entries, the installation folder and the
// manual. Created hidden at start and shown modally from the main window.
#pragma once

#include <QDialog>

class THelpWindowModel;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  TForm2(THelpWindowModel& model, QWidget* parent);

 private:
  THelpWindowModel& FModel;
};
