// The windows' faces on a system with fonts-liberation alone (FONTCONFIG_FILE, set by CTest,
// names only its folder): nothing that reads as text is drawn in a monospaced face.
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "Unit1.h"
#include "Unit2.h"
#include "error_display.h"
#include "window_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

QString Face(const QWidget* widget) {
  const QFontInfo face(widget->font());
  return face.family() + (face.fixedPitch() ? QStringLiteral(" (monospaced)") : QString());
}

}  // namespace

class TestFonts : public QObject {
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

  void onlyLiberationIsInstalled() {
    // As on such a system, the platform's own sans-serif is monospaced; else the tests
    // below would prove nothing.
    QVERIFY2(QFontInfo(QFont(QStringLiteral("Sans Serif"))).fixedPitch(),
             qPrintable(QFontDatabase::families().join(u',')));
  }

  void defaultFontIsProportional() {
    const QFontInfo face(QApplication::font());
    QVERIFY(!face.fixedPitch());
    QCOMPARE(face.family(), QStringLiteral("Liberation Sans"));
  }

  void formsKeepTheirFaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("face");
    QTest::newRow("a label") << "Label1"
                             << "Liberation Serif";
    QTest::newRow("a field") << "Edit1"
                             << "Liberation Serif";
    QTest::newRow("a button") << "Button1"
                              << "Liberation Sans";
  }

  void formsKeepTheirFaces() {
    QFETCH(QString, name);
    QFETCH(QString, face);
    QCOMPARE(Face(Find<QWidget>(Form1, name.toLatin1().constData())), face);
  }

  void errorBoxAboutBoxAndPreviewAreProportional() {
    QStringList faces;
    QPointer<QWidget> front;
    ModalAnswerer answerer([&](QWidget* modal) {
      if (modal == front) return;
      front = modal;
      const QString window = modal->metaObject()->className();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        for (const QLabel* label : box->findChildren<QLabel*>())
          if (!label->text().isEmpty()) faces << window + QStringLiteral(": ") + Face(label);
        faces << window + QStringLiteral(" OK: ") + Face(box->button(QMessageBox::Ok));
      } else if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
        for (const QToolBar* tools : preview->findChildren<QToolBar*>())
          for (const QToolButton* button : tools->findChildren<QToolButton*>())
            faces << window + QStringLiteral(" tool bar: ") + Face(button);
      } else {
        faces << window + QStringLiteral(" OK: ") + Face(Find<QPushButton>(modal, "OKButton"));
      }
      QTimer::singleShot(0, modal, &QWidget::close);
    });
    ShowError("Сбой обработки");
    AboutBox->exec();
    TypeAndGenerate(Form1, QStringLiteral("3"), QStringLiteral("6"));
    QTest::keyClick(Form1, Qt::Key_P, Qt::ControlModifier);

    QVERIFY(faces.size() >= 3);
    for (const QString& face : faces)
      QVERIFY2(!face.endsWith(QLatin1String("(monospaced)")), qPrintable(face));
  }
};

LINTARO_UI_TEST_MAIN(TestFonts)
#include "tst_fonts.moc"
