// The yardstick of the window's start-up: a bare Qt window with one label.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Lintaro"));
  label.show();
  return app.exec();
}
