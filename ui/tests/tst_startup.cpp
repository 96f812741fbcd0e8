// Start-up and stop: the windows in their order, the main window's title and place,
// and a loop that ends with status 0 from the Exit item and from the title bar.
#include <QAction>
#include <QCommonStyle>
#include <QDialog>
#include <QFile>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "error_display.h"
#include "window_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

struct SeenAtStart {
  bool ran = false;
  bool mainVisible = false;
  bool aboutHidden = false;
  bool helpHidden = false;
  QString title;
  QStringList dialogs;  // the main window's dialogs, in the order they were made
  QRect frame;
  QRect screen;
  bool imagePluginLoaded = true;
};

// Whether a library from Qt's image format plugins is mapped into this process.
bool ImageFormatPluginLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return !maps.open(QIODevice::ReadOnly) || maps.readAll().contains("/imageformats/");
}

}  // namespace

class TestStartup : public QObject {
  Q_OBJECT

 private slots:
  void init() { FailOnUnmatchedConnections(); }

  void runsUntilTheMainWindowCloses_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Exit menu item") << true;
    QTest::newRow("title bar") << false;
  }

  void runsUntilTheMainWindowCloses() {
    QFETCH(bool, byMenu);
    TemporaryCurrentDir dir;
    QVERIFY(dir.isValid());
    SeenAtStart seen;
    QTimer::singleShot(0, qApp, [&] {
      seen.ran = true;
      seen.mainVisible = Form1 && Form1->isVisible();
      seen.aboutHidden = AboutBox && !AboutBox->isVisible();
      seen.helpHidden = Form3 && !Form3->isVisible();
      if (!Form1) return;
      seen.title = Form1->windowTitle();
      for (const auto* dialog : Form1->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        seen.dialogs << dialog->objectName();
      seen.frame = Form1->frameGeometry();
      seen.screen = Form1->screen()->availableGeometry();
      seen.imagePluginLoaded = ImageFormatPluginLoaded();
      if (byMenu) {
        ChooseMenuItem(Find<QMenuBar>(Form1, "MainMenu1"), Find<QMenu>(Form1, "N1"),
                       Find<QAction>(Form1, "N8"));
      } else {
        Form1->close();
      }
    });
    // A loop that failed to end would hang here; this ends it as a failure instead.
    bool forced = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [&] {
      forced = true;
      qApp->exit(3);
    });
    watchdog.start(10000);

    QCOMPARE(RunApplication(*qApp), 0);

    QVERIFY(!forced);
    QVERIFY(seen.ran);
    QVERIFY(seen.mainVisible);
    QVERIFY(seen.aboutHidden);
    QVERIFY(seen.helpHidden);
    QCOMPARE(seen.title, QString::fromUtf8(kApplicationTitle));
    QCOMPARE(seen.title, QStringLiteral("Lintaro v") + QCoreApplication::applicationVersion());
    QCOMPARE(seen.dialogs, (QStringList{"AboutBox", "Form3"}));
    // They cost a few milliseconds of start-up, for an icon that is not shown.
    QVERIFY(!seen.imagePluginLoaded);
    QCOMPARE(seen.frame.size(), QSize(323, 305));
    QCOMPARE(seen.frame.topLeft(),
             seen.screen.topLeft() +
                 QPoint((seen.screen.width() - 323) / 2, (seen.screen.height() - 305) / 2));
    // The windows are gone with the loop.
    QVERIFY(!Form1);
    QVERIFY(!AboutBox);
    QVERIFY(!Form3);
  }

  // The menu bar's overflow button, whose icon is made late, still has the style's icon.
  void menuBarOverflowShowsTheStylesIcon() {
    ConfigureApplication(*qApp);
    const QStyle* style = qApp->style();
    // A test configures the application many times; styles stacked on styles would
    // overflow the stack in the end.
    ConfigureApplication(*qApp);
    QCOMPARE(qApp->style(), style);
    QMenuBar bar;
    const auto* button = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(button);
    QVERIFY(!button->icon().isNull());
    const QIcon expected = QCommonStyle().standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    QCOMPARE(button->icon().pixmap(16).toImage(), expected.pixmap(16).toImage());
  }
};

LINTARO_UI_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
