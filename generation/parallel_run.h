// Composing a list on worker threads while one writer takes its blocks in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "generation_run.h"

namespace lintaro {

class SecureRandom;

namespace detail {

// Fills `out` with block `index` of the list and returns how many of its bytes are the
// block's. Called on one worker thread only, so it may keep that worker's own state.
using BlockComposer = std::function<std::size_t(std::uint64_t index, std::span<char> out)>;

// Takes block `index`, on the calling thread, in order; throws to stop the run.
using BlockWriter = std::function<void(std::uint64_t index, std::span<const char> bytes)>;

// Blocks each worker may have composed ahead of the writer: enough to keep every
// worker busy while the writer catches up, few enough that memory stays small.
inline constexpr std::size_t kBlocksInFlightPerWorker = 4;

// Hands blocks 0 .. blocks-1 to `write` in order while composers[i] composes on worker
// thread i, each into a buffer of `bufferBytes`. At most kBlocksInFlightPerWorker
// blocks per worker exist at once, whatever the count. The first exception, from a
// composer or from `write`, stops every worker; all are joined before it is rethrown,
// and none outlives the call.
void ComposeInOrder(std::uint64_t blocks, std::size_t bufferBytes,
                    std::span<const BlockComposer> composers, const BlockWriter& write);

// How many workers a list of `blocks` blocks is worth on the cores this process may
// use; 1 means composing on the calling thread, as a worker would gain nothing.
int WorkersFor(std::uint64_t blocks);

// A list composed on `workers` threads: with `seed`, each block from the reproducible
// generator moved on to where the block starts, so the list is the one a single thread
// makes; otherwise each worker from a secure stream of its own. The sources are made
// here, before anything is written.
class ParallelList {
 public:
  ParallelList(const ListLayout& layout, std::uint64_t total, int workers,
               std::optional<std::uint32_t> seed);
  ~ParallelList();
  ParallelList(const ParallelList&) = delete;
  ParallelList& operator=(const ParallelList&) = delete;

  // Hands the blocks in order to `sink`, asking `progress` after each; false from it
  // ends the run with GenerationCancelled.
  void Compose(const std::function<void(std::span<const char>)>& sink,
               const ProgressCallback& progress) const;

 private:
  std::uint64_t PasswordsIn(std::uint64_t block) const;

  ListLayout layout_;
  std::uint64_t total_;
  std::vector<std::unique_ptr<SecureRandom>> sources_;
  std::vector<BlockComposer> composers_;
};

}  // namespace detail
}  // namespace lintaro
