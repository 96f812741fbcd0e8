#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "composer.h"
#include "conversion.h"
#include "generation_run.h"
#include "secure_random.h"

namespace {

using lintaro::PasswordBuffer;

// Time per letter, next to the time per password.
benchmark::Counter PerLetter(benchmark::State& state, std::int64_t letters) {
  return benchmark::Counter(static_cast<double>(state.iterations() * letters),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Source>
void BM_ComposePassword(benchmark::State& state) {
  Source source;
  PasswordBuffer buffer{};
  const auto length = static_cast<int>(state.range(0));
  for (auto _ : state) {
    lintaro::ComposeLetters(source, std::span(buffer), length);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  state.counters["per_letter"] = PerLetter(state, length);
  if constexpr (requires { source.bytesConsumed(); }) {
    // Per letter written, the start's draw included.
    state.counters["bytes_per_letter"] = static_cast<double>(source.bytesConsumed()) /
                                         static_cast<double>(state.iterations() * length);
  }
}
BENCHMARK(BM_ComposePassword<lintaro::PasswordRandom>)->Arg(8)->Arg(10)->Arg(30);
BENCHMARK(BM_ComposePassword<lintaro::SecureRandom>)->Arg(8)->Arg(10)->Arg(30);

// Secure random bytes taken for one letter (k = 19), a pair of letters (19 * 19)
// or a starting class (21).
void BM_DrawIndex(benchmark::State& state) {
  lintaro::SecureRandom source;
  const auto k = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(k == lintaro::kLetterPairs ? source.DrawLetterPairs(1)[0]
                                                        : source.DrawIndex(k));
  }
  state.counters["bytes_per_draw"] =
      static_cast<double>(source.bytesConsumed()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawIndex)
    ->Arg(lintaro::kDrawnEntries)
    ->Arg(lintaro::kLetterPairs)
    ->Arg(lintaro::kStartClasses);

void BM_StrToInt(benchmark::State& state, std::string text) {
  for (auto _ : state) benchmark::DoNotOptimize(lintaro::StrToInt(text));
}
BENCHMARK_CAPTURE(BM_StrToInt, short, std::string("10"));
BENCHMARK_CAPTURE(BM_StrToInt, long, std::string(200, ' ') + "-0000000000000000002147483648");

// The whole run of lintaro-cli -n 1000000 -l 10 -o FILE, minus process start-up.
void BM_GenerationRun(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "lintaro-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  const auto target = std::filesystem::path(folder) / "password.txt";
  const lintaro::RunRequest request{static_cast<std::int32_t>(state.range(0)), 10};
  lintaro::GenerationOptions options;
  options.target = target;
  for (auto _ : state) lintaro::GeneratePasswordFile(request, options);
  state.SetItemsProcessed(state.iterations() * request.count);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GenerationRun)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
