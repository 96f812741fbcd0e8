#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "generation/composer.h"
#include "generation/conversion.h"
#include "generation/decorations.h"
#include "generation/detail/parallel_run.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/secure_random.h"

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

// One password of 10 letters and its decorations from the secure source: RULES 0 none,
// 1 a capital, a digit and a symbol, 2 groups of 5, 3 both.
void BM_DecoratePassword(benchmark::State& state) {
  lintaro::SecureRandom source;
  lintaro::PasswordRules rules;
  rules.upper = (state.range(0) & 1) != 0;
  rules.digit = (state.range(0) & 2) != 0;
  rules.symbol = (state.range(0) & 4) != 0;
  rules.group = (state.range(0) & 8) != 0 ? 5 : 0;
  const lintaro::PasswordShape shape(10, rules);
  std::array<char, lintaro::kMaxDecoratedBytes> out{};
  for (auto _ : state) {
    shape.Compose(source, out.data());
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.counters["bytes_per_password"] =
      static_cast<double>(source.bytesConsumed()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecoratePassword)->DenseRange(0, 15);

void BM_StrToInt(benchmark::State& state, std::string text) {
  for (auto _ : state) benchmark::DoNotOptimize(lintaro::StrToInt(text));
}
BENCHMARK_CAPTURE(BM_StrToInt, short, std::string("10"));
BENCHMARK_CAPTURE(BM_StrToInt, long, std::string(200, ' ') + "-0000000000000000002147483648");

// A temporary folder for a benchmark's list, removed with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lintaro-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole run of lintaro-cli -n COUNT -l 10 -o FILE, minus process start-up: with
// ONE_THREAD 0 on as many workers as the run chooses, with 1 on the calling thread
// alone, as every run was before the workers.
void BM_GenerationRun(benchmark::State& state) {
  const ScratchFolder folder;
  if (folder.path().empty()) return state.SkipWithError("cannot create a temporary folder");
  const lintaro::RunRequest request{static_cast<std::int32_t>(state.range(0)), 10};
  const bool oneThread = state.range(1) != 0;
  lintaro::GenerationOptions options;
  options.target = folder.path() / "password.txt";
  for (auto _ : state) {
    if (oneThread) {
      lintaro::SecureRandom source;
      lintaro::detail::WritePasswordFile(source, request, folder.path() / "password.txt");
    } else {
      lintaro::GeneratePasswordFile(request, options);
    }
  }
  state.SetItemsProcessed(state.iterations() * request.count);
  const auto blocks =
      lintaro::detail::ListLayout(request.length, lintaro::kFileLineEnd).Blocks(request.count);
  state.counters["workers"] = oneThread ? 0 : lintaro::detail::WorkersFor(blocks);
}
BENCHMARK(BM_GenerationRun)
    ->ArgNames({"count", "one_thread"})
    ->ArgsProduct({{1'000'000, 10'000'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// lintaro-cli -n 10^6 -l 10 -o FILE with AVOID 1 as with --avoid, 0 without: the built-in
// words looked for in every password, and one in about 45 drawn again; with ONE_THREAD 1
// on the calling thread alone, where the words' whole cost shows.
void BM_GenerationRunAvoiding(benchmark::State& state) {
  const ScratchFolder folder;
  if (folder.path().empty()) return state.SkipWithError("cannot create a temporary folder");
  const lintaro::RunRequest request{1'000'000, 10};
  lintaro::GenerationOptions options;
  options.target = folder.path() / "password.txt";
  if (state.range(0) != 0) options.avoid = lintaro::WordFilter::BuiltIn();
  for (auto _ : state) {
    if (state.range(1) != 0) {
      lintaro::SecureRandom source;
      lintaro::detail::WritePasswordFile(source, request, folder.path() / "password.txt", {},
                                         options.avoid.get());
    } else {
      lintaro::GeneratePasswordFile(request, options);
    }
  }
  state.SetItemsProcessed(state.iterations() * request.count);
}
BENCHMARK(BM_GenerationRunAvoiding)
    ->ArgNames({"avoid", "one_thread"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 10^7 passwords into a file on a given number of workers besides the writer: where
// more workers stop paying, because the writer sets the pace.
void BM_GenerationRunOnWorkers(benchmark::State& state) {
  const ScratchFolder folder;
  if (folder.path().empty()) return state.SkipWithError("cannot create a temporary folder");
  constexpr std::uint64_t kCount = 10'000'000;
  const lintaro::detail::ListLayout layout(10, lintaro::kFileLineEnd);
  for (auto _ : state) {
    const lintaro::detail::ParallelList list(layout, kCount, static_cast<int>(state.range(0)),
                                             std::nullopt);
    lintaro::AtomicFile file(folder.path() / "password.txt");
    list.Compose([&](std::span<const char> bytes) { file.Write(bytes); }, {});
    file.Commit();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_GenerationRunOnWorkers)
    ->DenseRange(1, 4)
    ->Arg(6)
    ->Arg(8)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Composing alone, into a sink that keeps nothing: how far the workers would go if
// writing cost nothing. COUNT passwords of 10 letters (5,462 fill a block) on WORKERS
// threads besides the writer, which helps; 0 is the calling thread alone.
void BM_ComposeOnWorkers(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  const auto workers = static_cast<int>(state.range(1));
  const lintaro::detail::ListLayout layout(10, lintaro::kFileLineEnd);
  std::size_t bytes = 0;
  const auto keepNothing = [&](std::span<const char> block) { bytes += block.size(); };
  for (auto _ : state) {
    if (workers == 0) {
      lintaro::SecureRandom source;
      lintaro::detail::ComposePasswordList(
          source, lintaro::RunRequest{static_cast<std::int32_t>(count), 10}, lintaro::kFileLineEnd,
          keepNothing);
    } else {
      const lintaro::detail::ParallelList list(layout, count, workers, std::nullopt);
      list.Compose(keepNothing, {});
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_ComposeOnWorkers)
    ->ArgNames({"count", "workers"})
    ->ArgsProduct({{5462 * 16, 5462 * 32, 5462 * 64, 5462 * 256}, {0, 1, 2, 4, 8}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
