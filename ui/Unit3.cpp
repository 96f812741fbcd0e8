// The help window.
#include "Unit3.h"

#include "ui_Unit3.h"

#include "error_display.h"
#include "reading_order.h"
#include "window_placement.h"

namespace lintaro {

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TForm3>()) {
  ui_->setupUi(this);
  // The labels take the size of their text, as the lines are laid out by their left edges.
  FitLabelsWhenPolished(this, this);
  // The form declares its lines out of order; a screen reader reads them as they stand.
  ReadInVisualOrder(this);
  CentreOnScreenWhenShown(this, OuterSize::Keep);
}

TForm3::~TForm3() = default;

void TForm3::BitBtn1Click() {
  Guarded([this] { close(); });
}

}  // namespace lintaro
