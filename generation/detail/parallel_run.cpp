// The worker threads, the in-order hand-over and the sources of a parallel run.
#include "generation/detail/parallel_run.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "generation/composer.h"
#include "generation/detail/spare_thread.h"
#include "generation/secret_bytes.h"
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

// The ring's passwords are wiped before its memory goes.
struct WipeAndFreeBytes {
  std::size_t size;
  void operator()(char* bytes) const noexcept {
    WipeBytes(bytes, size);
    std::free(bytes);
  }
};

// Sleeping on a 32-bit word and waking its sleepers, straight through the kernel:
// libstdc++'s atomic wait first spins and calls sched_yield over and over, which on a
// run whose threads often wait costs more CPU time than the waiting saves.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

// Returns at once unless the word still holds `seen`; may also return for no reason.
void SleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
}

void Wake(std::atomic<std::uint32_t>& word, int sleepers) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, sleepers,
            nullptr, nullptr, 0);
}

constexpr int kEverySleeper = std::numeric_limits<int>::max();

// The turns of one slot of the ring, in one word that every hand-over moves and every
// wait watches.
//
// Slot s of n holds blocks s, s + n, s + 2n, … in turn. For block b, with t = 2 × (b / n),
// the slot is
//   at turn t      free for b: whoever takes b from next_ while the slot is at t (a
//                  worker, or the writer rather than wait) owns it and composes b into it;
//   at turn t + 1  composed: the writer owns it until b is written;
//   at turn t + 2  free for block b + n, and so on.
// Only its owner moves a slot on, one turn at a time, in HandOn; the writer hands each
// slot on as soon as its block is written.
//
// The one wake-up rule: a thread sleeps only in WaitFor, until one slot reaches a turn,
// and HandOn wakes whoever sleeps on that slot. A sleeper sets its flag in the same word
// before it sleeps, so a hand-on either comes first (and the sleeper's last look sees it)
// or finds the flag (and wakes it), whatever order other memory is seen in. The writer,
// whose time is the run's, wakes only one and marks the word: whoever looks at it next,
// and the one woken does, wakes the rest. Stop marks the word too, which ends every wait.
class SlotTurn {
 public:
  // The turn that frees the slot for block `index` of a ring of `slots`, and the one
  // that says `index` is composed; modulo the turn's bits, since turns are only ever
  // compared within two laps of each other.
  static std::uint32_t FreeFor(std::uint64_t index, std::size_t slots) {
    return static_cast<std::uint32_t>(index / slots * 2) & kTurn;
  }
  static std::uint32_t ComposedAt(std::uint64_t index, std::size_t slots) {
    return (FreeFor(index, slots) + 1) & kTurn;
  }

  // True once the slot is at `turn` or past it, false once the run stops.
  bool WaitFor(std::uint32_t turn) {
    std::uint32_t seen = word_.load(std::memory_order_acquire);
    for (;;) {
      if ((seen & kWakeTheRest) != 0) {
        if ((word_.fetch_and(~kWakeTheRest, std::memory_order_relaxed) & kWakeTheRest) != 0)
          Wake(word_, kEverySleeper);
        seen &= ~kWakeTheRest;
      }
      if ((seen & kStopped) != 0) return false;
      if (((seen - turn) & kTurn) < kTurnsAhead) return true;
      if ((seen & kSleeper) == 0) {
        if (!word_.compare_exchange_weak(seen, seen | kSleeper, std::memory_order_acquire))
          continue;
        seen |= kSleeper;
      }
      SleepWhile(word_, seen);
      seen = word_.load(std::memory_order_acquire);
    }
  }

  // Whether the slot is at `turn` now; false once the run stops.
  bool IsAt(std::uint32_t turn) const {
    return (word_.load(std::memory_order_acquire) & (kStopped | kTurn)) == turn;
  }

  // By the slot's owner, once what it put into the slot is there for the next one. With
  // `wakeOne`, a sleeper wakes the others rather than the owner.
  void HandOn(bool wakeOne) {
    std::uint32_t seen = word_.load(std::memory_order_relaxed);
    std::uint32_t next = 0;
    do {
      next = (seen & (kStopped | kWakeTheRest)) | ((seen + 1) & kTurn);
      if (wakeOne && (seen & kSleeper) != 0) next |= kWakeTheRest;
    } while (!word_.compare_exchange_weak(seen, next, std::memory_order_release,
                                          std::memory_order_relaxed));
    if ((seen & kSleeper) != 0) Wake(word_, wakeOne ? 1 : kEverySleeper);
  }

  // Release, so that whoever sees the mark also sees what the stopping thread did before.
  void Stop() {
    if ((word_.fetch_or(kStopped, std::memory_order_release) & kSleeper) != 0)
      Wake(word_, kEverySleeper);
  }

 private:
  static constexpr std::uint32_t kStopped = 1u << 31;
  static constexpr std::uint32_t kSleeper = 1u << 30;
  static constexpr std::uint32_t kWakeTheRest = 1u << 29;  // left by a hand-on that woke one
  static constexpr std::uint32_t kTurn = kWakeTheRest - 1;
  static constexpr std::uint32_t kTurnsAhead = kWakeTheRest / 2;  // how far "past" reaches

  // 32 bits, the width the kernel sleeps on; the flag spares the call when no one sleeps
  // on this slot.
  std::atomic<std::uint32_t> word_{0};
};

// The blocks in flight, the workers that fill them and the writer's side of the
// hand-over, which goes through the slots' turns alone (SlotTurn).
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
        ring_(SpareAllocator<char>().allocate(slots_.size() * blockBytes + spareBytes),
              {slots_.size() * blockBytes + spareBytes}),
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
    const std::uint32_t turn = SlotTurn::ComposedAt(first, slots_.size());
    for (SlotTurn& awaited = Slot(first).turn; !awaited.IsAt(turn);) {
      if (const auto index = helper_ ? Claim(false) : std::nullopt) {
        ComposeInSlot(helper_, *index);
      } else if (!awaited.WaitFor(turn)) {
        // While the writer is at it, only a worker's failure stops the run.
        const std::lock_guard lock(failureMutex_);
        std::rethrow_exception(failure_);
      }
    }
    // One write of several blocks costs the writer much less than one per block.
    std::uint64_t count = 1;
    std::size_t bytes = Slot(first).size;
    const std::uint64_t most = std::max<std::uint64_t>(slots_.size() / 2, 1);
    for (std::uint64_t next = first + 1;
         next < blocks_ && next % slots_.size() != 0 && count < most &&
         bytes == count * blockBytes_ &&
         Slot(next).turn.IsAt(SlotTurn::ComposedAt(next, slots_.size()));
         ++next, ++count)
      bytes += Slot(next).size;
    return {count, {SlotStart(first), bytes}};
  }

  // The blocks before `written` are written: their slots go on to later blocks.
  void Release(std::uint64_t written) {
    // A wake-up costs the waker a system call, and more for each thread it wakes.
    for (; handedOn_ < written; ++handedOn_) Slot(handedOn_).turn.HandOn(true);
  }

 private:
  // Its own cache line, so that workers filling neighbours do not slow each other.
  struct alignas(64) SlotState {
    std::size_t size = 0;  // of the block composed into it, set by the slot's owner
    SlotTurn turn;
  };

  SlotState& Slot(std::uint64_t index) { return slots_[index % slots_.size()]; }
  char* SlotStart(std::uint64_t index) { return ring_.get() + index % slots_.size() * blockBytes_; }

  void Stop() noexcept {
    if (stopped_.exchange(true)) return;
    for (auto& slot : slots_) slot.turn.Stop();
    if (stopping_) stopping_();
  }

  // The next block once its slot is free; nullopt when none is left, when the run stops,
  // or, without `wait`, when the slot is not free yet. Whoever takes a block's number
  // from next_ while its slot is free for it owns the slot.
  std::optional<std::uint64_t> Claim(bool wait) {
    std::uint64_t index = next_.load(std::memory_order_relaxed);
    while (index < blocks_) {
      SlotTurn& turn = Slot(index).turn;
      const std::uint32_t free = SlotTurn::FreeFor(index, slots_.size());
      if (turn.IsAt(free)) {
        if (next_.compare_exchange_weak(index, index + 1, std::memory_order_relaxed)) return index;
      } else {
        if (!wait) return std::nullopt;
        // Asleep until the slot half a ring on is free as well. The writer frees that
        // one, waking whoever sleeps there, before it comes to this block, so no run
        // waits on it; and as a wake-up is a system call (in a virtual machine an
        // expensive one), workers asleep on a full ring cost the writer one for many
        // blocks rather than one for each.
        const std::uint64_t later =
            std::min(index + std::max<std::uint64_t>(slots_.size() / 2, 1) - 1, blocks_ - 1);
        if (!Slot(later).turn.WaitFor(SlotTurn::FreeFor(later, slots_.size()))) return std::nullopt;
        index = next_.load(std::memory_order_relaxed);
      }
    }
    return std::nullopt;
  }

  // Composes a claimed block into its slot, which is the claimant's until then.
  void ComposeInSlot(const BlockComposer& compose, std::uint64_t index) {
    SlotState& slot = Slot(index);
    slot.size = compose(index, {SlotStart(index), blockBytes_ + spareBytes_});
    slot.turn.HandOn(false);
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

  // Composes the blocks it claims until none is left or the run stops.
  void Work(const BlockComposer& compose) noexcept {
    try {
      while (const auto index = Claim(true)) ComposeInSlot(compose, *index);
    } catch (...) {
      {
        const std::lock_guard lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      Stop();
    }
  }

  const std::uint64_t blocks_;
  const std::span<const BlockComposer> composers_;
  const std::function<void()>& stopping_;
  const BlockComposer& helper_;  // the writer's, on the calling thread
  const std::size_t blockBytes_;
  const std::size_t spareBytes_;
  std::vector<SlotState, SpareAllocator<SlotState>> slots_;
  // The slots' bytes, side by side, and the spare bytes.
  std::unique_ptr<char[], WipeAndFreeBytes> ring_;
  std::uint64_t handedOn_ = 0;  // the writer's own: the blocks whose slots it handed on
  alignas(64) std::atomic<std::uint64_t> next_{0};  // the next block to claim
  std::atomic<bool> stopped_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::atomic<std::size_t> nextComposer_{2};  // the composer of the next worker that starts
  // The first worker, which starts and joins the others.
  SpareThread starter_;
  std::vector<SpareThread, SpareAllocator<SpareThread>> others_;
};

}  // namespace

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

ParallelList::ParallelList(const ListLayout& layout, std::uint64_t total, int workers,
                           std::optional<std::uint32_t> seed)
    : layout_(layout), total_(total) {
  // A block's start is found by the draws of the passwords before it.
  if (seed && layout.drawsAgain())
    throw std::invalid_argument("a seeded list that draws again is composed on one thread");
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
    SecretBytes block(blockBytes + spareBytes);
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
