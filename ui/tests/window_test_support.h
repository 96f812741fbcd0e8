// Shared pieces of the window suites: the test entry, a temporary current directory,
// answering modal windows, observing opened URLs and driving widgets as a person does.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "application.h"

// The entry of a suite: the program's own application object, so its last-resort net is there
// too, configured as the program in ProgramFolder() configures itself.
#define LINTARO_UI_TEST_MAIN(TestObject)                                \
  int main(int argc, char** argv) {                                     \
    lintaro::Application app(argc, argv);                               \
    app.setAttribute(Qt::AA_Use96Dpi, true);                            \
    lintaro::ConfigureApplication(app, lintaro::test::ProgramFolder()); \
    TestObject test;                                                    \
    QTEST_SET_MAIN_SOURCE_PATH                                          \
    return QTest::qExec(&test, argc, argv);                             \
  }

namespace lintaro::test {

// The folder of the program whose catalogues the windows take: the one built beside the
// suites, or LINTARO_PROGRAM_FOLDER, such as an installed copy's.
inline QString ProgramFolder() {
  return qEnvironmentVariable("LINTARO_PROGRAM_FOLDER",
                              QString::fromUtf8(LINTARO_BUILD_PROGRAM_FOLDER));
}

// Makes a fresh temporary directory the current one for as long as it lives.
class TemporaryCurrentDir {
 public:
  TemporaryCurrentDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~TemporaryCurrentDir() { QDir::setCurrent(previous_); }
  TemporaryCurrentDir(const TemporaryCurrentDir&) = delete;
  TemporaryCurrentDir& operator=(const TemporaryCurrentDir&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  QStringList entries() const {
    return QDir(dir_.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

 private:
  QString previous_;
  QTemporaryDir dir_;
};

// A connection declared in a form that matches no slot only warns at run time; this makes
// that warning fail the test.
inline void FailOnUnmatchedConnections() {
  QTest::failOnWarning(QRegularExpression("No such slot|No such signal"));
}

// Makes a test's windows in a fresh temporary current directory. A failed init() is followed
// by no cleanup(): the last test's windows may still be here, so they go first. After a
// failure here the caller stops (QTest::currentTestFailed()).
inline void MakeWindows(std::unique_ptr<TemporaryCurrentDir>& dir, std::unique_ptr<Forms>& forms) {
  forms.reset();
  dir = std::make_unique<TemporaryCurrentDir>();
  QVERIFY(dir->isValid());
  forms = std::make_unique<Forms>();
}

// Shows `window` and waits until it is the active one, as the main window is after start-up.
inline void ShowActive(QWidget* window) {
  window->show();
  QVERIFY(QTest::qWaitForWindowActive(window));
}

// Closes a test's windows, checks that no window is left on screen, and leaves its directory.
inline void CloseWindows(std::unique_ptr<TemporaryCurrentDir>& dir, std::unique_ptr<Forms>& forms) {
  forms.reset();
  for (const auto* window : QApplication::topLevelWidgets())
    QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
  dir.reset();
}

// Hands every modal window that becomes the active one to `answer`, which must
// close it; counts them. Set up before the action that opens them.
class ModalAnswerer : public QObject {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible()) {
        seen_ = nullptr;  // a window shown again is waited for again
        return;
      }
      // As a person waits for the window to take the keyboard: a busy machine shows a
      // dialog some moments before it becomes the active window with a focused widget.
      // One that never takes it (a progress dialog) is answered after a while.
      if (modal != seen_) {
        seen_ = modal;
        since_.start();
      }
      if (!modal->isActiveWindow() && since_.elapsed() < kActivationPatienceMs) return;
      ++answered_;
      answer_(modal);
    });
    timer_.start(5);
  }
  int answered() const { return answered_; }

 private:
  static constexpr qint64 kActivationPatienceMs = 1000;

  std::function<void(QWidget*)> answer_;
  QTimer timer_;
  QPointer<QWidget> seen_;
  QElapsedTimer since_;
  int answered_ = 0;
};

// Records the URLs that the program asks the desktop to open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

// Routes one URL scheme to a recorder for as long as it lives (Qt wants it unset again).
class UrlHandlerScope {
 public:
  UrlHandlerScope(const QString& scheme, UrlRecorder* recorder) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, recorder, "open");
  }
  ~UrlHandlerScope() { QDesktopServices::unsetUrlHandler(scheme_); }
  UrlHandlerScope(const UrlHandlerScope&) = delete;
  UrlHandlerScope& operator=(const UrlHandlerScope&) = delete;

 private:
  QString scheme_;
};

template <class T>
T* Find(const QObject* root, const char* name) {
  return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Replaces a field's text the way a person does: click, select all, type. A
// character beyond ASCII arrives as a key carrying its text, as from a keyboard layout.
inline void TypeInto(QLineEdit* field, const QString& text) {
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
  for (const char32_t c : text.toUcs4()) {
    if (c >= 0x20 && c < 0x7F)
      QTest::keyClick(field, static_cast<char>(c));
    else
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString::fromUcs4(&c, 1),
                          Qt::NoModifier);
  }
}

// Types a count and a length into the main window's fields and clicks its Generate button.
inline void TypeAndGenerate(QWidget* main, const QString& count, const QString& length) {
  TypeInto(Find<QLineEdit>(main, "Edit1"), count);
  TypeInto(Find<QLineEdit>(main, "Edit2"), length);
  QTest::mouseClick(Find<QPushButton>(main, "Button1"), Qt::LeftButton);
}

// Opens `menu` from the menu bar with the mouse and clicks `item` in it.
inline bool ChooseMenuItem(QMenuBar* bar, QMenu* menu, QAction* item) {
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  if (!QTest::qWaitFor([menu] { return menu->isVisible(); })) return false;
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  return true;
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace lintaro::test
