// The windows at a larger scale on a 1280×1024 screen (QT_SCALE_FACTOR, set per test by
// CTest): each one, and the print preview too, fully inside the screen's available area, and
// every button of the preview within reach of Tab.
#include <QAccessible>
#include <QComboBox>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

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

// Each enabled button and field of the preview's tool bars, shown or behind an overflow.
QWidgetList ToolBarControls(const QWidget* preview) {
  QWidgetList controls;
  for (const QToolBar* tools : preview->findChildren<QToolBar*>())
    for (QAction* action : tools->actions()) {
      QWidget* widget = tools->widgetForAction(action);
      if (action->isSeparator() || !action->isEnabled() || !widget) continue;
      if (qobject_cast<QToolButton*>(widget) || qobject_cast<QComboBox*>(widget))
        controls << widget;
      else
        for (QLineEdit* field : widget->findChildren<QLineEdit*>()) controls << field;
    }
  return controls;
}

// What a screen reader names `widget` by: its label's name, else its own.
QString NameOf(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  if (!accessible) return {};
  for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
    if (!label->text(QAccessible::Name).isEmpty()) return label->text(QAccessible::Name);
  return accessible->text(QAccessible::Name);
}

QString Describe(QWidget* widget) {
  return QStringLiteral("%1 \"%2\"")
      .arg(QString::fromLatin1(widget->metaObject()->className()), NameOf(widget));
}

// Whether `next` comes after `previous` as a line of text is read: on a lower row, or further
// right on the same one.
bool ReadsAfter(const QWidget* previous, const QWidget* next) {
  const QWidget* window = previous->window();
  const QRect a(previous->mapTo(window, QPoint()), previous->size());
  const QRect b(next->mapTo(window, QPoint()), next->size());
  if (b.center().y() > a.bottom()) return true;
  if (a.center().y() > b.bottom()) return false;
  return b.left() > a.left();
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

  void previewIsReachableByTab_data() {
    QTest::addColumn<int>("width");  // the preview's, when not as it opens
    QTest::newRow("as it opens") << 0;
    QTest::newRow("narrowed") << 300;
  }

  // From the page, Tab goes through every button and field of the preview left to right and
  // row by row, each with a name a screen reader reads; Page setup, Print and Save as PDF have
  // a tool bar of their own that never hides them. Where the window has no room for the
  // view's buttons, the rest wait behind the overflow's named button, which Tab reaches and
  // Space opens.
  void previewIsReachableByTab() {
    QFETCH(int, width);
    TypeAndGenerate(Form1, QStringLiteral("30"), QStringLiteral("10"));
    QStringList mainActions, zoomAndPage, lap, unnamed, unreached, disorder;
    bool overflowed = false;
    QPointer<QWidget> front;
    ModalAnswerer answerer([&](QWidget* modal) {
      if (modal == front) return;
      front = modal;
      if (qobject_cast<QPrintPreviewDialog*>(modal)) {
        if (width) modal->resize(width, modal->height());
        QTest::qWait(100);
        const auto* print = Find<QToolBar>(modal, "PrintTools");
        for (QAction* action : print ? print->actions() : QList<QAction*>())
          if (!action->isSeparator() && print->widgetForAction(action)->isVisible())
            mainActions << action->text();
        for (QWidget* control : ToolBarControls(modal))
          if (qobject_cast<QComboBox*>(control) || qobject_cast<QLineEdit*>(control))
            zoomAndPage << NameOf(control);

        const QWidgetList wanted = ToolBarControls(modal);
        QWidget* const page = QApplication::focusWidget();
        QWidgetList reached;
        bool firstLap = true;
        for (int tabs = 0; tabs < 100 && reached.size() < wanted.size(); ++tabs) {
          QWidget* previous = QApplication::focusWidget();
          QTest::keyClick(previous, Qt::Key_Tab);
          QWidget* at = QApplication::focusWidget();
          if (!at || at == page) {
            firstLap = false;
            continue;
          }
          if (NameOf(at).isEmpty()) unnamed << Describe(at);
          if (firstLap) {
            lap << NameOf(at);
            if (previous != page && !ReadsAfter(previous, at))
              disorder << Describe(previous) + QStringLiteral(" before ") + Describe(at);
          }
          if (wanted.contains(at) && !reached.contains(at)) reached << at;
          auto* more = qobject_cast<QToolButton*>(at);
          if (more && more->objectName() == QLatin1String("qt_toolbar_ext_button") &&
              !more->isChecked()) {
            overflowed = true;
            QTest::keyClick(more, Qt::Key_Space);
            // The tool bar opens over the page, animated.
            if (!QTest::qWaitFor(
                    [&] {
                      return std::all_of(wanted.begin(), wanted.end(),
                                         [](const QWidget* w) { return w->isVisible(); });
                    },
                    5000))
              unreached << QStringLiteral("the overflow did not open");
          }
        }
        for (QWidget* control : wanted)
          if (!reached.contains(control)) unreached << Describe(control);
      }
      QTimer::singleShot(0, modal, &QWidget::close);
    });
    QTest::keyClick(Form1, Qt::Key_P, Qt::ControlModifier);

    QCOMPARE(mainActions, (QStringList{"Параметры страницы", "Печать", "Сохранить в PDF…"}));
    QCOMPARE(zoomAndPage, (QStringList{"Масштаб", "Номер страницы"}));
    QVERIFY2(unreached.isEmpty(), qPrintable(unreached.join(u',')));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u',')));
    QVERIFY2(disorder.isEmpty(), qPrintable(disorder.join(u',')));
    // Tab starts at the first button and ends at the PDF button.
    QVERIFY(!lap.isEmpty());
    QCOMPARE(lap.front(), QStringLiteral("По ширине"));
    QCOMPARE(lap.back(), QStringLiteral("Сохранить в PDF…"));
    if (width == 0)
      QCOMPARE(lap,
               (QStringList{"По ширине", "На всю страницу", "Масштаб", "Уменьшить", "Увеличить",
                            "Книжная", "Альбомная", "Номер страницы", "Следующая страница",
                            "Последняя страница", "Показать одну страницу",
                            "Показать титульные страницы", "Показать обзор всех страниц",
                            "Параметры страницы", "Печать", "Сохранить в PDF…"}));
    else
      QVERIFY2(lap.contains(QStringLiteral("Другие кнопки")), qPrintable(lap.join(u',')));
    QCOMPARE(overflowed, width != 0);
  }
};

LINTARO_UI_TEST_MAIN(TestScale)
#include "tst_scale.moc"
