// The help window's labels and buttons, made and placed from the design with the texts for
// Linux: the right-click entries that the installation puts in place for Nautilus, Nemo and
// Dolphin, and the folders of the program and of those entries.
#include "app/views/Unit2.h"

#include <QPushButton>

#include "app/model/HelpWindowModel.h"
#include "app/model/WindowDesign.h"
#include "app/views/WindowPlacement.h"

TForm2::TForm2(THelpWindowModel& model, QWidget* parent)
    : QDialog(parent), FModel(model), FControls(*this, kHelpWindowDesignLinux) {
  setSizeGripEnabled(true);
  connect(FControls.As<QPushButton>(hcButton1), &QPushButton::clicked, this,
          [this] { FModel.Button1Click(); });
  connect(FControls.As<QPushButton>(hcButton2), &QPushButton::clicked, this,
          [this] { FModel.Button2Click(); });
  connect(FControls.As<QPushButton>(hcButton3), &QPushButton::clicked, this, &QDialog::close);
  connect(FControls.As<QPushButton>(hcButton4), &QPushButton::clicked, this,
          [this] { FModel.Button4Click(); });
  PlaceOnPrimaryScreen(*this, FControls.DesignSize());
  FControls.Layout();
}

void TForm2::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FControls.Layout();
}
