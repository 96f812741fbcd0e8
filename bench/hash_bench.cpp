// Hashing a list of passwords in worker processes: each method's time per hash, and how
// the speed-up grows with workers, against which HashThreadsFor's caps were set; the
// whole process against a Python pool is bench/hash_compare.sh.
// e.g. lintaro-hash-bench --benchmark_filter=yescrypt/1000
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "generation/detail/parallel_run.h"
#include "generation/password_hash.h"

namespace {

using lintaro::HashMethod;

// Arguments: the method, how many passwords, and the workers (0: HashThreadsFor's choice).
void BM_HashAll(benchmark::State& state) {
  const auto method = static_cast<HashMethod>(state.range(0));
  const std::vector<lintaro::SecretString> passwords(static_cast<std::size_t>(state.range(1)),
                                                     "vekabodunuzo");
  const int threads = state.range(2) > 0 ? static_cast<int>(state.range(2))
                                         : lintaro::HashThreadsFor(passwords.size());
  for (auto _ : state) benchmark::DoNotOptimize(lintaro::HashAll(passwords, method, threads));
  state.SetLabel(std::string(lintaro::HashMethodName(method)) + ", " + std::to_string(threads) +
                 " of " + std::to_string(lintaro::detail::UsableCores()) + " cores");
  state.counters["per_hash"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(1)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Threads(benchmark::internal::Benchmark* b, HashMethod method, int passwords) {
  for (const int threads : {1, 2, 4, 6, 8, 10, 12, 15, 0})
    b->Args({static_cast<int>(method), passwords, threads});
}

BENCHMARK(BM_HashAll)
    ->Name("yescrypt")
    ->Apply([](auto* b) { Threads(b, HashMethod::kYescrypt, 240); })
        -> Args({static_cast<int>(HashMethod::kYescrypt), 1000, 1})
            -> Args({static_cast<int>(HashMethod::kYescrypt), 1000, 0}) -> Iterations(1)
                -> UseRealTime() -> Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashAll)
    ->Name("sha512crypt")
    ->Apply([](auto* b) { Threads(b, HashMethod::kSha512crypt, 60); }) -> Iterations(1)
        -> UseRealTime() -> Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashAll)
    ->Name("bcrypt")
    ->Apply([](auto* b) { Threads(b, HashMethod::kBcrypt, 45); }) -> Iterations(1) -> UseRealTime()
        -> Unit(benchmark::kMillisecond);

}  // namespace
