// The main window: the two number fields, Generate, View passwords and the menu with Print
// and the passwords for a list of names.
#pragma once

#include <QMainWindow>

#include <memory>

namespace Ui {
class TForm1;
}  // namespace Ui

namespace lintaro {

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

 private slots:
  void Button1Click();
  void N2Click();
  void N4Click();
  void N6Click();
  void N8Click();
  void Button2Click();
  void N9Click();
  void N10Click();
  void N11Click();

 private:
  void Generate();
  void ViewPasswords();

  std::unique_ptr<Ui::TForm1> ui_;  // the form's components
  bool running_ = false;
};

extern TForm1* Form1;

}  // namespace lintaro
