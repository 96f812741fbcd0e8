// The worker threads, the in-order hand-over and the sources of a parallel run.
#include "generation/detail/parallel_run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "generation/composer.h"
#include "generation/detail/spare_thread.h"
#include "generation/secure_random.h"

namespace lintaro::detail {

namespace {

// Measured on 15 cores, whole runs of lists of 10 letters to standard output: each
// worker costs about 0.3 ms to start and end (in this virtual machine), about three
// blocks' composing, so runs below 32 blocks were faster on one thread (at 16 blocks
// by 0.2 ms or more, whatever the workers); from 32 blocks on, about one worker per 10
// blocks did best; past 8 workers, writing, not composing, sets the pace.
constexpr std::uint64_t kMinParallelBlocks = 32;
constexpr std::uint64_t kBlocksPerWorker = 10;
constexpr int kMaxWorkers = 8;

// Memory that a run can do without: std::bad_alloc at once where there is none, rather
// than the new handler, which may end the process there (the companion's does).
template <class T>
struct SpareAllocator {
  using value_type = T;

  SpareAllocator() = default;
  template <class U>
  SpareAllocator(const SpareAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    void* memory = std::aligned_alloc(alignof(T), std::max<std::size_t>(count * sizeof(T), 1));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) noexcept { std::free(memory); }

  friend bool operator==(const SpareAllocator&, const SpareAllocator&) = default;
};

struct FreeBytes {
  void operator()(char* bytes) const noexcept { std::free(bytes); }
};

// Sleeping and waking through one counter. A wake-up is a system call, and in a
// virtual machine an expensive one, so the waker makes it only while someone sleeps.
class Signal {
 public:
  // Sleeps until `ready()` or a Notify; `ready` reads only what the notifier wrote
  // before notifying.
  template <class Ready>
  void WaitUntil(Ready&& ready) {
    sleepers_.fetch_add(1);
    for (;;) {
      const std::uint32_t seen = count_.load();
      if (ready()) break;
      count_.wait(seen);
    }
    sleepers_.fetch_sub(1);
  }

  // After the change that may make a sleeper ready.
  void NotifyOne() {
    if (sleepers_.load() == 0) return;
    count_.fetch_add(1);
    count_.notify_one();
  }
  void NotifyAll() {
    count_.fetch_add(1);
    count_.notify_all();
  }

 private:
  // Apart, so that the waker reads sleepers_ without fetching the sleepers' line.
  alignas(64) std::atomic<std::uint32_t> count_{0};
  alignas(64) std::atomic<std::uint32_t> sleepers_{0};
};

// The blocks in flight, the workers that fill them and the writer's side of the
// hand-over. Lock-free on the writer's path: the workers would fight over a mutex there.
class Pipeline {
 public:
  // Throws std::bad_alloc, with no thread started, where there is no room for the ring.
  Pipeline(std::uint64_t blocks, std::size_t blockBytes, std::size_t spareBytes,
           std::span<const BlockComposer> composers, const std::function<void()>& stopping)
      : blocks_(blocks),
        composers_(composers),
        stopping_(stopping),
        helper_(composers.front()),
        blockBytes_(blockBytes),
        spareBytes_(spareBytes),
        slots_(composers.size() * kBlocksInFlightPerWorker),
        ring_(SpareAllocator<char>().allocate(slots_.size() * blockBytes + spareBytes)),
        others_(composers.size() > 2 ? composers.size() - 2 : 0) {
    // The first composer is the writer's own, for the blocks it would otherwise wait
    // for. Starting a thread takes the starter up to a millisecond here, so the writer
    // starts one, which starts the others while the writer gets on with the list. A
    // machine out of threads still gets its list, from the writer alone.
    if (composers.size() > 1 &&
        !starter_.Start([](void* self) noexcept { static_cast<Pipeline*>(self)->StartAndWork(); },
                        this) &&
        !helper_)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "no worker thread for the list");
  }

  // Stops the workers that are still composing, at their next block, and joins them.
  ~Pipeline() {
    Stop();
    starter_.Join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  struct Batch {
    std::uint64_t count;
    std::span<const char> bytes;
  };

  // Block `first`, the next in order, once it is composed, with those after it that
  // are composed too and follow it in the ring, up to half the ring; rethrows a
  // worker's failure instead. Rather than wait while a block is still to be taken,
  // the writer composes it itself: a short run then never waits for workers to start.
  // Without a composer of its own it only waits.
  Batch Composed(std::uint64_t first) {
    const auto ready = [&](std::uint64_t index) {
      return slots_[index % slots_.size()].block.load() == index;
    };
    const auto readyOrFailed = [&] { return failed_.load() || ready(first); };
    while (!readyOrFailed()) {
      if (const auto index = helper_ ? TryClaim() : std::nullopt) {
        ComposeInSlot(helper_, *index);
        continue;
      }
      // Only the worker with this block wakes the writer; others finishing later ones
      // would wake it for nothing. No block can be taken meanwhile: only the writer
      // frees slots.
      awaited_.store(first);
      composed_.WaitUntil(readyOrFailed);
    }
    if (failed_.load()) {
      const std::lock_guard lock(failureMutex_);
      std::rethrow_exception(failure_);
    }
    // One write of several blocks costs the writer much less than one per block.
    std::uint64_t count = 1;
    std::size_t bytes = Slot(first).size;
    const std::uint64_t most = std::max<std::uint64_t>(slots_.size() / 2, 1);
    for (std::uint64_t next = first + 1;
         next < blocks_ && next % slots_.size() != 0 && count < most &&
         bytes == count * blockBytes_ && ready(next);
         ++next, ++count)
      bytes += Slot(next).size;
    return {count, {SlotStart(first), bytes}};
  }

  // The blocks before `written` are written, so their slots may take later ones.
  void Release(std::uint64_t written) {
    const std::uint64_t before = written_.exchange(written);
    // Sleeping workers are woken once half the slots are free, not at every block; the
    // first wakes the next (see Claim), so the writer pays for one wake-up per batch.
    const std::uint64_t half = std::max<std::uint64_t>(slots_.size() / 2, 1);
    if (written / half != before / half) released_.NotifyOne();
  }

 private:
  static constexpr std::uint64_t kNoBlock = std::numeric_limits<std::uint64_t>::max();

  // Its own cache line, so that workers filling neighbours do not slow each other.
  struct alignas(64) SlotState {
    std::size_t size = 0;
    std::atomic<std::uint64_t> block{kNoBlock};  // the block it holds once composed
  };

  SlotState& Slot(std::uint64_t index) { return slots_[index % slots_.size()]; }
  char* SlotStart(std::uint64_t index) { return ring_.get() + index % slots_.size() * blockBytes_; }

  void Stop() noexcept {
    if (!stopped_.exchange(true) && stopping_) stopping_();
    released_.NotifyAll();
  }

  // The next block if its slot is free.
  std::optional<std::uint64_t> TryClaim() {
    std::uint64_t index = next_.load();
    while (index < blocks_ && index < written_.load() + slots_.size()) {
      if (next_.compare_exchange_weak(index, index + 1)) return index;
    }
    return std::nullopt;
  }

  // Composes a claimed block into its slot, which is the composer's alone until then.
  void ComposeInSlot(const BlockComposer& compose, std::uint64_t index) {
    SlotState& slot = Slot(index);
    slot.size = compose(index, {SlotStart(index), blockBytes_ + spareBytes_});
    slot.block.store(index);
  }

  // Takes the next block once its slot is free; nullopt when there is none left or the
  // run stops.
  std::optional<std::uint64_t> Claim() {
    std::optional<std::uint64_t> claimed;
    const auto done = [&] {
      if (stopped_.load()) return true;
      claimed = TryClaim();
      return claimed || next_.load() >= blocks_;
    };
    if (!done()) released_.WaitUntil(done);
    // The last block taken still leaves room: pass the wake-up on.
    if (claimed && next_.load() < std::min(blocks_, written_.load() + slots_.size()))
      released_.NotifyOne();
    if (stopped_.load()) return std::nullopt;
    return claimed;
  }

  // On the first worker: starts a thread for each of the other composers, then works
  // with the first; the others are joined before it returns.
  void StartAndWork() noexcept {
    for (auto& other : others_) {
      // Out of threads or memory: those that started and the writer carry on.
      if (stopped_.load() ||
          !other.Start(
              [](void* self) noexcept {
                auto& pipeline = *static_cast<Pipeline*>(self);
                pipeline.Work(pipeline.composers_[pipeline.nextComposer_.fetch_add(1)]);
              },
              this))
        break;
    }
    Work(composers_[1]);
    for (auto& other : others_) other.Join();
  }

  void Work(const BlockComposer& compose) noexcept {
    try {
      while (const auto index = Claim()) {
        ComposeInSlot(compose, *index);
        if (awaited_.load() == *index) composed_.NotifyOne();
      }
    } catch (...) {
      {
        const std::lock_guard lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      failed_.store(true);
      Stop();
      composed_.NotifyAll();
    }
  }

  const std::uint64_t blocks_;
  const std::span<const BlockComposer> composers_;
  const std::function<void()>& stopping_;
  const BlockComposer& helper_;  // the writer's, on the calling thread
  const std::size_t blockBytes_;
  const std::size_t spareBytes_;
  std::vector<SlotState, SpareAllocator<SlotState>> slots_;
  std::unique_ptr<char[], FreeBytes> ring_;  // the slots' bytes, side by side, and the spare bytes
  alignas(64) std::atomic<std::uint64_t> next_{0};  // the next block a worker takes
  alignas(64) std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> awaited_{kNoBlock};  // the block the writer waits for
  Signal released_;                               // workers wait here for a free slot
  Signal composed_;                               // the writer waits here for its next block
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::atomic<std::size_t> nextComposer_{2};  // the composer of the next worker that starts
  // The first worker, which starts and joins the others.
  SpareThread starter_;
  std::vector<SpareThread, SpareAllocator<SpareThread>> others_;
};

int UsableCores() {
  // hardware_concurrency counts every core of the machine; the affinity mask (taskset,
  // a container's cpuset) may allow fewer.
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0 && (cores == 0 || count < cores)) cores = count;
  }
  return std::max(cores, 1);
}

}  // namespace

ParallelList::ParallelList(const ListLayout& layout, std::uint64_t total, int workers,
                           std::optional<std::uint32_t> seed)
    : layout_(layout), total_(total) {
  // One composer for each worker, and one for the writer, which helps.
  const int composers = workers + 1;
  for (int i = 0; i < composers; ++i) {
    if (seed) {
      composers_.emplace_back([this, seed = *seed](std::uint64_t index, std::span<char> out) {
        // Each block starts exactly where the run on one thread would be.
        PasswordRandom source(seed);
        source.Skip(index * layout_.passwordsPerBlock() * kDrawsPerWholePassword);
        return layout_.Compose(source, PasswordsIn(index), out);
      });
    } else {
      // A stream and a kernel key of its own for each worker; between them they renew
      // their keys as often as one stream alone.
      SecureRandom& source = *sources_.emplace_back(std::make_unique<SecureRandom>(
          SecureRandom::kRekeyBytes / static_cast<unsigned>(composers)));
      composers_.emplace_back([this, &source](std::uint64_t index, std::span<char> out) {
        return layout_.Compose(source, PasswordsIn(index), out);
      });
    }
  }
}

ParallelList::~ParallelList() = default;

std::uint64_t ParallelList::PasswordsIn(std::uint64_t block) const {
  const std::uint64_t perBlock = layout_.passwordsPerBlock();
  return std::min(perBlock, total_ - block * perBlock);
}

void ParallelList::Compose(const std::function<void(std::span<const char>)>& sink,
                           const ProgressCallback& progress) const {
  const std::uint64_t perBlock = layout_.passwordsPerBlock();
  ComposeInOrder(layout_.Blocks(total_), layout_.blockBytes(), layout_.spareBytes(), composers_,
                 [&](std::uint64_t first, std::uint64_t count, std::span<const char> bytes) {
                   sink(bytes);
                   for (std::uint64_t index = first; index < first + count; ++index) {
                     const std::uint64_t done = index * perBlock + PasswordsIn(index);
                     if (progress && !progress(done, total_))
                       throw Error(ErrorCategory::kCancelled);
                   }
                 });
}

void ComposeInOrder(std::uint64_t blocks, std::size_t blockBytes, std::size_t spareBytes,
                    std::span<const BlockComposer> composers, const BlockWriter& write,
                    const std::function<void()>& stopping) {
  if (blocks == 0 || composers.empty()) return;
  std::optional<Pipeline> pipeline;
  try {
    pipeline.emplace(blocks, blockBytes, spareBytes, composers, stopping);
  } catch (const std::bad_alloc&) {
    // Without room for the ring the writer composes the list alone, a block at a time,
    // in what a run on one thread needs: more room never leaves a run worse off.
    if (!composers.front()) throw;
    std::vector<char> block(blockBytes + spareBytes);
    for (std::uint64_t index = 0; index < blocks; ++index)
      write(index, 1, {block.data(), composers.front()(index, block)});
    return;
  }
  for (std::uint64_t first = 0; first < blocks;) {
    const auto batch = pipeline->Composed(first);
    write(first, batch.count, batch.bytes);
    first += batch.count;
    pipeline->Release(first);
  }
}

int WorkersFor(std::uint64_t blocks) {
  static const int cores = UsableCores();
  // On one core a worker only takes turns with the writer. On two, two workers beat
  // one: the writer composes only while it would wait, and sleeps otherwise.
  if (blocks < kMinParallelBlocks || cores < 2) return 0;
  const auto most = static_cast<std::uint64_t>(std::min(cores, kMaxWorkers));
  return static_cast<int>(std::clamp<std::uint64_t>(blocks / kBlocksPerWorker, 1, most));
}

}  // namespace lintaro::detail
