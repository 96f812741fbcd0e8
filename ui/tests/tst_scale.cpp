// The windows at a larger scale on a 1280×1024 screen (QT_SCALE_FACTOR, set per test by
// CTest): each one, and the print preview too, fully inside the screen's available area.
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QTest>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "window_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

QString Describe(const QRect& rect) {
  return QStringLiteral("%1×%2 at %3,%4")
      .arg(rect.width())
      .arg(rect.height())
      .arg(rect.x())
      .arg(rect.y());
}

}  // namespace

class TestScale : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TemporaryCurrentDir> dir_;
  std::unique_ptr<Forms> forms_;

 private slots:
  void init() {
    MakeWindows(dir_, forms_);
    if (QTest::currentTestFailed()) return;
    ShowActive(Form1);
  }

  void cleanup() { CloseWindows(dir_, forms_); }

  void screenIsSmallerThanThePreview() {
    // Else the tests below would prove nothing.
    const QSize area = Form1->screen()->availableGeometry().size();
    QVERIFY2(area.width() < 900 || area.height() < 700, qPrintable(QString::number(area.width())));
  }

  void everyWindowIsOnTheScreen() {
    for (QWidget* window : QList<QWidget*>{Form1, AboutBox, Form3}) {
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
      const QRect area = window->screen()->availableGeometry();
      QVERIFY2(
          area.contains(window->frameGeometry()),
          qPrintable(window->objectName() + QLatin1Char(' ') + Describe(window->frameGeometry()) +
                     QStringLiteral(" on ") + Describe(area)));
      if (window != Form1) window->hide();
    }
  }

  void previewIsOnTheScreen() {
    TypeAndGenerate(Form1, QStringLiteral("30"), QStringLiteral("10"));
    QRect frame;
    QRect area;
    QPointer<QWidget> front;
    ModalAnswerer answerer([&](QWidget* modal) {
      if (modal == front) return;
      front = modal;
      if (qobject_cast<QPrintPreviewDialog*>(modal)) {
        // Once its frame is known and it is placed within it.
        QTest::qWait(100);
        frame = modal->frameGeometry();
        area = modal->screen()->availableGeometry();
      }
      QTimer::singleShot(0, modal, &QWidget::close);
    });
    QTest::keyClick(Form1, Qt::Key_P, Qt::ControlModifier);

    QVERIFY(!frame.isNull());
    QVERIFY2(area.contains(frame),
             qPrintable(Describe(frame) + QStringLiteral(" on ") + Describe(area)));
  }
};

LINTARO_UI_TEST_MAIN(TestScale)
#include "tst_scale.moc"
