// Composing a list on worker threads while one writer takes its blocks in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "generation/detail/list_layout.h"

namespace lintaro {

class SecureRandom;

namespace detail {

// Fills `out` with block `index` of the list and returns its size: the ComposeInOrder
// `blockBytes` for every block but the list's last. `out` goes on past the block by
// the `spareBytes` given there (into the next block), for spans wider than what is
// written; only the block's own bytes are written. Called on one worker thread only,
// so it may keep that worker's own state.
using BlockComposer = std::function<std::size_t(std::uint64_t index, std::span<char> out)>;

// Takes the `count` blocks from `first` on, which follow one another in `bytes`, on the
// calling thread, in order; throws to stop the run.
using BlockWriter =
    std::function<void(std::uint64_t first, std::uint64_t count, std::span<const char> bytes)>;

// Blocks in flight for each composer (every worker, and the writer's own): enough to
// keep every worker busy while the writer catches up, few enough that memory stays
// small.
inline constexpr std::size_t kBlocksInFlightPerWorker = 4;

// Hands blocks 0 .. blocks-1 to `write` in order while each of composers[1..] composes
// on a worker thread of its own; composers[0] is the writer's, for a block it would
// otherwise wait for. The blocks lie side by side in one ring of
// kBlocksInFlightPerWorker blocks per composer, whatever the count, so that the writer
// can take several that are ready in one call. Where memory or threads are short, the
// workers that could start carry on, or, without room for the ring, the writer composes
// alone into one block. The first exception, from a composer or from `write`, stops
// every worker at its next block; all are joined before it is rethrown, and none
// outlives the call.
//
// For tests that must know where and when blocks are composed: an empty composers[0]
// leaves every block to the workers (such a run needs its workers and the ring), and
// `stopping`, where given, is called once as the workers are told to stop, after a
// failure or at the end, before they are joined; it must not throw.
void ComposeInOrder(std::uint64_t blocks, std::size_t blockBytes, std::size_t spareBytes,
                    std::span<const BlockComposer> composers, const BlockWriter& write,
                    const std::function<void()>& stopping = {});

// The cores this process may use (its affinity mask), at least 1.
int UsableCores();

// How many worker threads a list of `blocks` blocks is worth, besides the writer, on
// the cores this process may use; 0 means composing on the calling thread alone.
int WorkersFor(std::uint64_t blocks);

// A list composed on `workers` threads, with the writer's help: with `seed`, each block
// from the reproducible generator moved on to where the block starts, so the list is
// the one a single thread makes; otherwise each composer from a secure stream of its
// own. The sources are made here, before anything is written.
class ParallelList {
 public:
  ParallelList(const ListLayout& layout, std::uint64_t total, int workers,
               std::optional<std::uint32_t> seed);
  ~ParallelList();
  ParallelList(const ParallelList&) = delete;
  ParallelList& operator=(const ParallelList&) = delete;

  // Hands the blocks in order to `sink`, several at a time when they are ready, and
  // asks `progress` after each; false from it ends the run with Error(kCancelled).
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
