// The help window: five lines on what the program does and where the file goes.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TForm3;
}  // namespace Ui

namespace lintaro {

class TForm3 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

 private slots:
  void BitBtn1Click();

 private:
  std::unique_ptr<Ui::TForm3> ui_;  // the form's components
};

extern TForm3* Form3;

}  // namespace lintaro
