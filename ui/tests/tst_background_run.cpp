// The worker run on its own: who wins between a cancel and the last block, that what the
// worker raises reaches the caller, and that the worker holds the ending signals back.
#include <signal.h>

#include <QProgressBar>
#include <QTest>
#include <filesystem>

#include "RunProgress.h"
#include "background_run.h"
#include "generation/generation_run.h"
#include "tests/error_category.h"
#include "window_test_support.h"

using lintaro::RunState;

namespace {

// The signals whose handler removes unfinished lists, which only the window's own thread
// may take.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

QList<bool> EndingSignalsHeldHere() {
  sigset_t mask;
  sigemptyset(&mask);
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  QList<bool> held;
  for (const int signal : kEndingSignals) held << (sigismember(&mask, signal) == 1);
  return held;
}

}  // namespace

class TestBackgroundRun : public QObject {
  Q_OBJECT

 private slots:
  void cancelAgainstTheLastBlock_data() {
    // Steps: "report DONE TOTAL" or "cancel", each with the answer it must give.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("writing");
    QTest::newRow("runs to the end")
        << QStringList{"report 1 3", "report 3 3"} << QList<bool>{true, true} << true;
    QTest::newRow("cancel stops the next block")
        << QStringList{"report 1 3", "cancel", "report 2 3"} << QList<bool>{true, true, false}
        << false;
    QTest::newRow("cancel before the last block keeps the old list")
        << QStringList{"report 2 3", "cancel", "report 3 3"} << QList<bool>{true, true, false}
        << false;
    QTest::newRow("cancel once writing is too late")
        << QStringList{"report 3 3", "cancel"} << QList<bool>{true, false} << true;
    QTest::newRow("a second cancel still stops")
        << QStringList{"cancel", "cancel", "report 1 3"} << QList<bool>{true, true, false} << false;
  }

  void cancelAgainstTheLastBlock() {
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, writing);
    RunState state;
    QList<bool> given;
    for (const QString& step : steps) {
      const QStringList words = step.split(QLatin1Char(' '));
      if (words.front() == QLatin1String("cancel")) {
        given << state.Cancel();
      } else {
        given << state.Report(words.at(1).toULongLong(), words.at(2).toULongLong());
        QCOMPARE(state.done(), words.at(1).toULongLong());
        QCOMPARE(state.total(), words.at(2).toULongLong());
      }
    }
    QCOMPARE(given, answers);
    QCOMPARE(state.writing(), writing);
  }

  void progressBarShowsTheShareDone_data() {
    QTest::addColumn<qulonglong>("done");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<double>("share");
    QTest::newRow("nothing yet") << 0ull << 1000ull << 0.0;
    QTest::newRow("half") << 500ull << 1000ull << 0.5;
    QTest::newRow("all") << 1000ull << 1000ull << 1.0;
    QTest::newRow("no total yet") << 0ull << 0ull << 0.0;
    QTest::newRow("the largest count") << 2147483647ull / 4 << 2147483647ull << 0.25;
  }

  void progressBarShowsTheShareDone() {
    QFETCH(qulonglong, done);
    QFETCH(qulonglong, total);
    QFETCH(double, share);
    lintaro::RunProgress dialog;
    dialog.ShowProgress(done, total);
    const auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("Bar"));
    QVERIFY(bar);
    const double shown =
        double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
    QVERIFY2(qAbs(shown - share) < 0.002, qPrintable(QString::number(shown)));
  }

  void writesOnTheWorkerAndRethrowsItsErrors() {
    lintaro::test::TemporaryCurrentDir dir;
    QVERIFY(dir.isValid());
    lintaro::RunGeneration(nullptr, {3, 4}, "password.txt");
    QCOMPARE(lintaro::test::ReadAll(QStringLiteral("password.txt")).size(), 3 * 6);

    // Texts are converted before a run starts; what the run itself refuses comes back.
    using lintaro::ErrorCategory;
    using lintaro::fixture::CategoryOf;
    QVERIFY(CategoryOf([] {
              lintaro::RunGeneration(nullptr, {3, 31}, "password.txt");
            }) == ErrorCategory::kLengthAboveLimit);
    QVERIFY(CategoryOf([] {
              lintaro::RunGeneration(nullptr, {3, 4}, "missing/password.txt");
            }) == ErrorCategory::kWriteFile);
    QCOMPARE(dir.entries(), QStringList{"password.txt"});
  }

  void workerHoldsTheEndingSignalsBack() {
    const QList<bool> none{false, false, false, false};
    QCOMPARE(EndingSignalsHeldHere(), none);
    QList<bool> onWorker;
    lintaro::RunInBackground(
        nullptr, lintaro::RunKind::kPairs,
        [&](const lintaro::ProgressCallback&) { onWorker = EndingSignalsHeldHere(); });
    QCOMPARE(onWorker, (QList<bool>{true, true, true, true}));
    QCOMPARE(EndingSignalsHeldHere(), none);
  }
};

LINTARO_UI_TEST_MAIN(TestBackgroundRun)
#include "tst_background_run.moc"
