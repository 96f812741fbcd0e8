// What one person's hand-out costs in each layout: a card (a twelfth of a page), a letter and
// a receipt voucher (a page each), every one with a QR code and a note, written as a PDF.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <vector>

#include "sheet/password_sheet.h"

namespace {

constexpr int kPeople = 120;

std::vector<lintaro::Card> People() {
  std::vector<lintaro::Card> cards;
  for (int i = 0; i < kPeople; ++i)
    cards.push_back({QStringLiteral("Иванов Иван, 11 «Б» класс, ученик %1").arg(i),
                     QStringLiteral("osivonepak")});
  return cards;
}

void Handouts(benchmark::State& state) {
  lintaro::SheetOptions options;
  options.layout = static_cast<lintaro::SheetLayout>(state.range(0));
  options.qrTemplate = QStringLiteral("https://portal.example/?code={password}");
  options.note = {QStringLiteral("Network: Cafe"),
                  QStringLiteral("Sign in at https://school.example")};
  for (auto _ : state) {
    lintaro::CardList cards(People());
    QByteArray pdf;
    QBuffer out(&pdf);
    out.open(QIODevice::WriteOnly);
    lintaro::WriteSheetPdf(out, cards, lintaro::DefaultSheetLayout(QPageSize::A4), options);
    benchmark::DoNotOptimize(pdf.data());
  }
  // Per person: the figures compare directly.
  state.SetItemsProcessed(state.iterations() * kPeople);
}
BENCHMARK(Handouts)->ArgName("layout")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
