// Application start-up: the application object, the windows in their order, the loop.
#pragma once

#include <QApplication>
#include <memory>

namespace lintaro {

class TForm1;

// The application object. Its notify() is only the last net under the handlers' own guard.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Names the application, maps the forms' Windows font names to their metric-compatible
// faces, gives it a proportional default font where the platform's is monospaced, and
// installs the catalogue of the locale's language from beside the program in
// `programFolder` (by default the running program's own) and Qt's own for its dialogs.
void ConfigureApplication(QApplication& app);
void ConfigureApplication(QApplication& app, const QString& programFolder);

// The three windows, created hidden in the start-up order (Form1, AboutBox,
// Form3) and reachable through their globals for as long as this lives.
class Forms {
 public:
  Forms();
  ~Forms();
  Forms(const Forms&) = delete;
  Forms& operator=(const Forms&) = delete;

 private:
  std::unique_ptr<TForm1> main_;  // parent of the other two
};

// Configures `app`, creates the windows, shows the main window and runs the loop
// until it closes; 0 then, and also after an error that start-up could only report.
int RunApplication(QApplication& app);

}  // namespace lintaro
