// The About box: product, version and the maker's notice and web page.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}  // namespace Ui

namespace lintaro {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  ~TAboutBox() override;

 private slots:
  void Label2Click();

 private:
  std::unique_ptr<Ui::TAboutBox> ui_;  // the form's components
};

extern TAboutBox* AboutBox;

}  // namespace lintaro
