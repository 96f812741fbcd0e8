// Runs composed on several threads: the same lists, in order, and nothing left running.
#include "generation/detail/parallel_run.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "error_category.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/secure_random.h"
#include "test_support.h"

namespace lintaro {
namespace {

using detail::BlockComposer;
using detail::ComposeInOrder;
using detail::ComposePasswordList;
using detail::ListLayout;
using detail::ParallelList;
using fixture::CategoryOf;
using fixture::Entries;
using fixture::kOldList;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

std::size_t ThreadCount() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                    std::filesystem::directory_iterator()));
}

// The threads before a run. A sanitizer starts a helper thread of its own with the
// first thread of the process, so one is started and joined first, and counted only
// once it has left the list.
std::size_t ThreadsAtRest() {
  pid_t warmUp = 0;
  std::thread([&] { warmUp = ::gettid(); }).join();
  const auto listing = std::filesystem::path("/proc/self/task") / std::to_string(warmUp);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::filesystem::exists(listing) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ThreadCount();
}

// A joined thread may stay listed for a moment after pthread_join returns; one that
// still runs stays for good.
void ExpectThreadsBackTo(std::size_t before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() != before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ThreadCount(), before) << "a worker outlived the run";
}

// The list as one thread makes it, for comparison.
std::string SerialList(std::uint32_t seed, std::int32_t count, std::int32_t length,
                       std::string_view lineEnd, std::vector<std::uint64_t>* reports = nullptr,
                       const PasswordRules& rules = {}) {
  std::string list;
  PasswordRandom source(seed);
  ComposePasswordList(
      source, RunRequest{count, length}, lineEnd,
      [&](std::span<const char> bytes) { list.append(bytes.data(), bytes.size()); },
      [&](std::uint64_t done, std::uint64_t) {
        if (reports) reports->push_back(done);
        return true;
      },
      nullptr, rules);
  return list;
}

struct ParallelOutcome {
  std::string list;
  std::vector<std::uint64_t> reports;
};

ParallelOutcome ComposeOnWorkers(std::optional<std::uint32_t> seed, std::int32_t count,
                                 std::int32_t length, std::string_view lineEnd, int workers,
                                 const PasswordRules& rules = {}) {
  ParallelOutcome outcome;
  const ListLayout layout(length, lineEnd, nullptr, rules);
  const ParallelList list(layout, static_cast<std::uint64_t>(count), workers, seed);
  list.Compose(
      [&](std::span<const char> bytes) { outcome.list.append(bytes.data(), bytes.size()); },
      [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, static_cast<std::uint64_t>(count));
        outcome.reports.push_back(done);
        return true;
      });
  return outcome;
}

struct SeededCase {
  std::uint32_t seed;
  std::int32_t count;
  std::int32_t length;
  const char* lineEnd;
  int workers;
  PasswordRules rules = {};

  friend void PrintTo(const SeededCase& c, std::ostream* os) {
    *os << c.count << " x " << c.length << " seed " << c.seed << " on " << c.workers;
    if (c.rules.group > 0) *os << " in groups of " << c.rules.group;
  }
};

class SeededParallelList : public testing::TestWithParam<SeededCase> {};

TEST_P(SeededParallelList, IsTheOneThreadListByteForByte) {
  const SeededCase& c = GetParam();
  std::vector<std::uint64_t> serialReports;
  const std::string expected =
      SerialList(c.seed, c.count, c.length, c.lineEnd, &serialReports, c.rules);
  const ParallelOutcome outcome =
      ComposeOnWorkers(c.seed, c.count, c.length, c.lineEnd, c.workers, c.rules);
  ASSERT_EQ(outcome.list.size(), expected.size());
  EXPECT_TRUE(outcome.list == expected)
      << "first difference at byte "
      << std::mismatch(expected.begin(), expected.end(), outcome.list.begin()).first -
             expected.begin();
  // Progress counts the blocks written, as on one thread.
  EXPECT_EQ(outcome.reports, serialReports);
}

INSTANTIATE_TEST_SUITE_P(Lists, SeededParallelList,
                         testing::Values(
                             // A count that ends mid-block, and one that fills its last block
                             // exactly (5462 lines of 12 bytes fill a block of 64 KiB).
                             SeededCase{12345, 100003, 13, "\r\n", 2},
                             SeededCase{3, 5462 * 7, 10, "\r\n", 3},
                             SeededCase{0, 777777, 30, "\r\n", 8},
                             SeededCase{4294967295u, 60001, 7, "\n", 5},
                             SeededCase{99, 200000, 1, "\n", 4}, SeededCase{7, 40000, 0, "\n", 3},
                             SeededCase{11, 30001, 29, "<br>\n", 6},
                             SeededCase{5, 9, 30, "\r\n", 4}, SeededCase{8, 500000, 11, "", 7},
                             // Groups take no draws: their lines are as long as each other.
                             SeededCase{21, 150001, 10, "\r\n", 3, {false, false, false, 3, '-'}},
                             SeededCase{22, 90000, 13, "\n", 4, {false, false, false, 1, '.'}},
                             SeededCase{23, 70001, 30, "\n", 2, {false, false, false, 7, '_'}}));

// Decorations (drawn one by one with rejections from the seeded generator) and words
// left out take a varying number of draws, so such a seeded list cannot be split.
TEST(SeededParallelList, IsRefusedWhereAPasswordTakesMoreDraws) {
  const auto avoid = WordFilter::BuiltIn();
  const PasswordRules capital{true, false, false};
  EXPECT_THROW(ParallelList(ListLayout(10, "\n", nullptr, capital), 100000, 2, 1),
               std::invalid_argument);
  EXPECT_THROW(ParallelList(ListLayout(10, "\n", avoid.get()), 100000, 2, 1),
               std::invalid_argument);
  EXPECT_NO_THROW(ParallelList(ListLayout(10, "\n", nullptr, capital), 100000, 2, std::nullopt));
}

// The lists of today's program, as digests: a change in the generator or the layout
// that the serial and parallel paths share would pass the comparison above.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

struct GoldenCase {
  std::uint32_t seed;
  std::int32_t count;
  std::int32_t length;
  std::size_t bytes;
  std::uint64_t digest;
  PasswordRules rules = {};
  bool avoid = false;
};

TEST(SeededRun, FilesMatchTheListsOfTheSingleThreadedProgram) {
  const GoldenCase cases[] = {
      {12345, 1000003, 13, 15000045, 0x2537ae779d53adf7u},
      {4294967295u, 777777, 30, 24888864, 0xbf044051ac68edacu},
      {0, 54321, 7, 488889, 0x787799bd5b06e054u},
      // Groups alone take no draws, so such a list may be split among workers; the
      // decorations' draws (and the words' redraws) keep theirs on one thread.
      {5, 100003, 13, 1800054, 0x6317bf8e5be0c284u, {false, false, false, 4, '-'}},
      {6, 200000, 10, 4200000, 0xbb39b82a0dd18777u, {false, false, false, 1, '.'}},
      {7, 60001, 10, 1020017, 0x4c094068fe10ab81u, {true, true, true, 3, '-'}},
      {8, 50000, 2, 250000, 0x953c44df43569629u, {true, true, false}},
      {9, 40000, 30, 1480000, 0x6dc14771105b4ca4u, {false, false, true, 7, '_'}},
      // With the built-in words as they stand, five languages' besides English and Russian.
      {10, 70001, 11, 1120016, 0x4ef7c7eb8c42d446u, {true, true, false, 5, '-'}, true},
      {11, 30000, 9, 360000, 0xd4b4d9d1093eb12au, {false, true, false}},
      {12, 250000, 10, 3250000, 0x9f5148b553f51a3du, {false, false, false, 5, '-'}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.length << " seed " << c.seed);
    TempDir dir;
    GenerationOptions options;
    options.target = dir / "password.txt";
    options.seed = c.seed;
    options.rules = c.rules;
    if (c.avoid) options.avoid = WordFilter::BuiltIn();
    GeneratePasswordFile(RunRequest{c.count, c.length}, options);
    const std::string list = ReadFile(dir / "password.txt");
    EXPECT_EQ(list.size(), c.bytes);
    EXPECT_EQ(Fnv1a(list), c.digest);
  }
}

TEST(SecureParallelList, IsCompleteAndEveryBlockIsNew) {
  constexpr std::int32_t kCount = 200000;
  const ParallelOutcome outcome = ComposeOnWorkers(std::nullopt, kCount, 10, "\r\n", 4);
  ASSERT_EQ(outcome.list.size(), kCount * 12u);
  const std::size_t blockBytes = ListLayout(10, "\r\n").blockBytes();
  std::set<std::string> blockStarts;
  for (std::size_t start = 0; start < outcome.list.size(); start += blockBytes) {
    // A stream shared or restarted would repeat a block's passwords.
    EXPECT_TRUE(blockStarts.insert(outcome.list.substr(start, 120)).second)
        << "block at byte " << start << " repeats an earlier one";
  }
  EXPECT_EQ(blockStarts.size(), ListLayout(10, "\r\n").Blocks(kCount));
  for (std::size_t line = 0; line < kCount; ++line) {
    const std::string_view text(outcome.list.data() + line * 12, 12);
    ASSERT_TRUE(text.substr(10) == "\r\n") << "line " << line;
    ASSERT_EQ(text.substr(0, 10).find_first_not_of("abcdefghijklmnopqrstuvwxyz"),
              std::string_view::npos)
        << "line " << line;
  }
  EXPECT_EQ(outcome.reports.back(), static_cast<std::uint64_t>(kCount));
}

// Blocks lie side by side in the ring, so composing one writes nothing past its lines,
// however its passwords are put together.
TEST(ListLayoutTest, ComposesNothingPastABlocksLines) {
  const struct {
    int length;
    PasswordRules rules;
    const char* lineEnd;
  } cases[] = {{10, {true, true, true, 0, '-'}, "\n"}, {12, {true, true, true, 0, '-'}, "\r\n"},
               {14, {false, true, false, 0, '-'}, ""}, {9, {false, false, false, 3, '-'}, "\n"},
               {20, {true, true, true, 4, '-'}, "\n"}, {6, {true, false, true, 0, '-'}, "\n"}};
  for (const auto& c : cases) {
    const ListLayout layout(c.length, c.lineEnd, nullptr, c.rules);
    SecureRandom source;
    for (const std::uint64_t count : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{37}}) {
      std::string block(layout.blockBytes() + ListLayout::spareBytes(), '#');
      const std::size_t used = layout.Compose(source, count, block);
      const std::size_t line = used / count;
      ASSERT_EQ(used % count, 0u);
      EXPECT_EQ(block.find_first_not_of('#', used), std::string::npos)
          << c.length << " letters: a byte written past " << count << " lines";
      for (std::uint64_t i = 0; i < count; ++i)
        ASSERT_EQ(block.substr(i * line + line - std::strlen(c.lineEnd), std::strlen(c.lineEnd)),
                  c.lineEnd);
    }
  }
}

// Blocks that say which they are ("000000000000042;"), the last one cut short, composed
// in a scrambled order of finishing.
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kLastTagBytes = 7;

std::string Tag(std::uint64_t index, std::uint64_t blocks) {
  std::string tag = std::to_string(index);
  tag.insert(0, kTagBytes - 1 - tag.size(), '0').append(";");
  if (index + 1 == blocks) tag.resize(kLastTagBytes);
  return tag;
}

BlockComposer TaggingComposer(std::uint32_t seed, std::uint64_t blocks) {
  auto random = std::make_shared<std::minstd_rand>(seed);
  return [random, blocks](std::uint64_t index, std::span<char> out) {
    if ((*random)() % 3 == 0)
      std::this_thread::sleep_for(std::chrono::microseconds((*random)() % 300));
    EXPECT_GE(out.size(), kTagBytes + 1) << "no spare bytes past the block";
    const std::string tag = Tag(index, blocks);
    std::copy(tag.begin(), tag.end(), out.begin());
    return tag.size();
  };
}

struct OrderCase {
  std::uint64_t blocks;
  int workers;
};

TEST(ComposeInOrder, WriterTakesEveryBlockOnceInOrder) {
  for (const auto& c :
       {OrderCase{1, 2}, OrderCase{5, 2}, OrderCase{37, 3}, OrderCase{500, 8}, OrderCase{64, 16}}) {
    SCOPED_TRACE(testing::Message() << c.blocks << " blocks on " << c.workers);
    std::vector<BlockComposer> composers;
    for (int i = 0; i < c.workers; ++i) composers.push_back(TaggingComposer(i + 1, c.blocks));
    std::uint64_t next = 0;
    ComposeInOrder(c.blocks, kTagBytes, 1, composers,
                   [&](std::uint64_t first, std::uint64_t count, std::span<const char> bytes) {
                     ASSERT_EQ(first, next);
                     ASSERT_GE(count, 1u);
                     std::string expected;
                     for (std::uint64_t i = first; i < first + count; ++i)
                       expected += Tag(i, c.blocks);
                     EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
                     next = first + count;
                   });
    EXPECT_EQ(next, c.blocks);
  }
}

TEST(ComposeInOrder, EachComposerStaysOnOneThreadAndTheFirstOnTheWriters) {
  // A composer holds its own secure stream, which no two threads may share.
  constexpr int kComposers = 5;
  std::vector<std::set<std::thread::id>> threadsOf(kComposers);
  std::mutex mutex;
  std::vector<BlockComposer> composers;
  for (int i = 0; i < kComposers; ++i) {
    composers.push_back([&, i](std::uint64_t, std::span<char>) {
      {
        const std::lock_guard lock(mutex);
        threadsOf[i].insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      return kTagBytes;
    });
  }
  ComposeInOrder(2000, kTagBytes, 0, composers,
                 [](std::uint64_t, std::uint64_t, std::span<const char>) {});
  std::set<std::thread::id> seen;
  for (int i = 0; i < kComposers; ++i) {
    SCOPED_TRACE(i);
    ASSERT_LE(threadsOf[i].size(), 1u);
    if (threadsOf[i].empty()) continue;
    EXPECT_TRUE(seen.insert(*threadsOf[i].begin()).second) << "two composers on one thread";
    EXPECT_EQ(*threadsOf[i].begin() == std::this_thread::get_id(), i == 0)
        << "only the first composer belongs on the writer's thread";
  }
}

TEST(ComposeInOrder, KeepsAFixedNumberOfBlocksInFlight) {
  constexpr int kWorkers = 4;
  constexpr std::uint64_t kBlocks = 400;
  std::atomic<std::uint64_t> started{0};
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> mostAhead{0};
  const BlockComposer compose = [&](std::uint64_t, std::span<char>) {
    const std::uint64_t ahead = started.fetch_add(1) + 1 - written.load();
    std::uint64_t seen = mostAhead.load();
    while (ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead)) {
    }
    return kTagBytes;
  };
  const std::vector<BlockComposer> composers(kWorkers, compose);
  // A slow writer, so that the workers run as far ahead as they may.
  ComposeInOrder(kBlocks, kTagBytes, 0, composers,
                 [&](std::uint64_t, std::uint64_t count, std::span<const char>) {
                   std::this_thread::sleep_for(std::chrono::microseconds(50));
                   written.fetch_add(count);
                 });
  EXPECT_EQ(started.load(), kBlocks);
  EXPECT_LE(mostAhead.load(), kWorkers * detail::kBlocksInFlightPerWorker);
}

// A lost wake-up leaves a run waiting for ever, which no assertion sees and ThreadSanitizer
// does not report. Many short runs of tiny blocks on up to 8 workers, with and without the
// writer's composer, so that threads often sleep and wake, on a thread of their own that
// must end within a generous deadline: a hang fails the test instead of stopping it.
TEST(ComposeInOrder, NoRunWaitsForAWakeUpThatNeverComes) {
  std::promise<void> finished;
  auto ended = finished.get_future();
  // The thread owns the promise: one that ends late must find it still there.
  std::thread runs([finished = std::move(finished)]() mutable {
    // Now and then a composer gives way, so that the order of finishing changes.
    const BlockComposer compose = [](std::uint64_t index, std::span<char> out) {
      if (index % 5 == 0) std::this_thread::yield();
      out[0] = static_cast<char>(index);
      return std::size_t{1};
    };
    std::minstd_rand random(7);
    for (int run = 0; run < 1000; ++run) {
      const std::uint64_t blocks = 1 + random() % 400;
      std::vector<BlockComposer> composers(2 + random() % 8, compose);
      if (run % 2 != 0) composers.front() = nullptr;
      std::uint64_t next = 0;
      ComposeInOrder(blocks, 1, 0, composers,
                     [&](std::uint64_t first, std::uint64_t count, std::span<const char> bytes) {
                       EXPECT_EQ(first, next);
                       EXPECT_EQ(bytes.size(), count);
                       next = first + count;
                     });
      EXPECT_EQ(next, blocks) << "run " << run;
    }
    finished.set_value();
  });
  if (ended.wait_for(std::chrono::minutes(5)) == std::future_status::ready) {
    runs.join();
  } else {
    runs.detach();
    FAIL() << "a run still waits after five minutes";
  }
}

// Not a std::exception, as the companion's broken pipe is not.
struct Stop {
  std::uint64_t at;
};

struct FailureCase {
  const char* name;
  std::uint64_t failingBlock;
  bool inWriter;  // the writer throws (as a cancel does) instead of a worker
  // Slow as can be without a clock: a block past the failing one takes until the run
  // fails, and one begun after that until the workers are told to stop. The ring then
  // has room for more when the run fails.
  bool slowBlocks = false;

  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class FailedRun : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedRun, StopsEveryWorkerAndRethrows) {
  const FailureCase& c = GetParam();
  constexpr std::uint64_t kBlocks = 10000;
  constexpr int kComposers = 6;
  const std::size_t threadsBefore = ThreadsAtRest();
  const std::thread::id writer = std::this_thread::get_id();
  std::atomic<std::uint64_t> composed{0};
  std::atomic<bool> failed{false};  // set just before the failure is thrown
  std::atomic<bool> stopping{false};
  std::thread::id failedOn;
  std::mutex mutex;
  std::map<std::thread::id, int> begunAfterTheFailure;
  const BlockComposer compose = [&](std::uint64_t index, std::span<char>) {
    const bool late = failed.load();
    if (late) {
      const std::lock_guard lock(mutex);
      ++begunAfterTheFailure[std::this_thread::get_id()];
    }
    // Never on the writer's thread, which would then wait for itself.
    if (c.slowBlocks && std::this_thread::get_id() != writer) {
      if (index > c.failingBlock) failed.wait(false);
      if (late) stopping.wait(false);
    }
    if (!c.inWriter && index == c.failingBlock) {
      failedOn = std::this_thread::get_id();
      failed.store(true);
      failed.notify_all();
      throw Stop{index};
    }
    composed.fetch_add(1);
    return std::size_t{0};
  };
  std::vector<BlockComposer> composers(kComposers, compose);
  // A worker's failure then comes from a worker for certain, never from the writer
  // composing the failing block itself.
  if (!c.inWriter) composers.front() = nullptr;
  std::vector<std::uint64_t> written;
  try {
    ComposeInOrder(
        kBlocks, 0, 0, composers,
        [&](std::uint64_t first, std::uint64_t count, std::span<const char>) {
          for (std::uint64_t index = first; index < first + count; ++index) {
            if (c.inWriter && index == c.failingBlock) {
              failed.store(true);
              failed.notify_all();
              throw Stop{index};
            }
          }
          for (std::uint64_t index = first; index < first + count; ++index)
            written.push_back(index);
        },
        [&] {
          stopping.store(true);
          stopping.notify_all();
        });
    ADD_FAILURE() << "the failure was swallowed";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.at, c.failingBlock);
  }
  ExpectThreadsBackTo(threadsBefore);
  if (!c.inWriter) {
    EXPECT_NE(failedOn, writer);
  }
  // Never past the failing block, and the workers stopped within their slots' reach.
  ASSERT_LE(written.size(), c.failingBlock);
  for (std::uint64_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], i);
  EXPECT_LE(composed.load(), c.failingBlock + 1 + kComposers * detail::kBlocksInFlightPerWorker);
  // The writer composes nothing once the run has failed; with slow blocks, each worker
  // only the block it began before it was told to stop.
  EXPECT_EQ(begunAfterTheFailure.count(writer), 0u);
  if (c.slowBlocks) {
    for (const auto& [thread, blocks] : begunAfterTheFailure)
      EXPECT_LE(blocks, 1) << "a worker went on composing after the run had failed";
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, FailedRun,
                         testing::Values(FailureCase{"WorkerAtFirstBlock", 0, false},
                                         FailureCase{"WorkerMidRun", 2500, false},
                                         FailureCase{"WorkerAtLastBlock", 9999, false},
                                         FailureCase{"WorkerWhileBlocksAreSlow", 40, false, true},
                                         FailureCase{"WriterAtFirstBlock", 0, true},
                                         FailureCase{"WriterMidRun", 2500, true},
                                         FailureCase{"WriterAtLastBlock", 9999, true},
                                         FailureCase{"WriterWhileBlocksAreSlow", 40, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailedRun, WorkerFailureKeepsThePreviousList) {
  for (const std::uint64_t failingBlock : {0u, 40u, 199u}) {
    SCOPED_TRACE(failingBlock);
    TempDir dir;
    const auto target = dir / "password.txt";
    WriteFile(target, kOldList);
    const std::size_t threadsBefore = ThreadsAtRest();
    const BlockComposer compose = [&](std::uint64_t index, std::span<char> out) {
      if (index == failingBlock) throw std::runtime_error("the source failed");
      std::fill_n(out.begin(), 1000, 'x');
      return std::size_t{1000};
    };
    // On the workers alone, so that the failure is a worker's.
    std::vector<BlockComposer> composers(4, compose);
    composers.front() = nullptr;
    {
      AtomicFile file(target);
      EXPECT_THROW(ComposeInOrder(200, 1000, 0, composers,
                                  [&](std::uint64_t, std::uint64_t, std::span<const char> bytes) {
                                    file.Write(bytes);
                                  }),
                   std::runtime_error);
    }
    ExpectThreadsBackTo(threadsBefore);
    EXPECT_EQ(ReadFile(target), kOldList);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
  }
}

// Large enough for several workers wherever the machine has the cores: 51 blocks.
constexpr std::int32_t kParallelCount = 300000;

TEST(ParallelRun, CancelStopsAtOnceAndKeepsThePreviousList) {
  for (const bool seeded : {false, true}) {
    SCOPED_TRACE(seeded ? "seeded" : "secure");
    TempDir dir;
    const auto target = dir / "password.txt";
    WriteFile(target, kOldList);
    const std::size_t threadsBefore = ThreadsAtRest();
    int calls = 0;
    GenerationOptions options;
    options.target = target;
    if (seeded) options.seed = 1;
    options.progress = [&](std::uint64_t, std::uint64_t) { return ++calls < 3; };
    EXPECT_EQ(CategoryOf([&] {
                GeneratePasswordFile(RunRequest{kParallelCount, 10}, options);
              }),
              ErrorCategory::kCancelled);
    EXPECT_EQ(calls, 3);
    ExpectThreadsBackTo(threadsBefore);
    EXPECT_EQ(ReadFile(target), kOldList);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
  }
}

TEST(ParallelRun, StreamThatThrowsEndsTheRunWithItsException) {
  // Blocks go several to a write, but never more than half the ring, 18, of its 51.
  for (const int failingWrite : {0, 1, 2}) {
    SCOPED_TRACE(failingWrite);
    const std::size_t threadsBefore = ThreadsAtRest();
    int writes = 0;
    std::string received;
    GenerationOptions options;
    options.seed = 2;
    options.target = ListStream{[&](std::span<const char> bytes) {
      if (writes++ == failingWrite) throw Stop{static_cast<std::uint64_t>(failingWrite)};
      received.append(bytes.data(), bytes.size());
    }};
    EXPECT_THROW(GeneratePasswordFile(RunRequest{kParallelCount, 10}, options), Stop);
    EXPECT_EQ(writes, failingWrite + 1);
    ExpectThreadsBackTo(threadsBefore);
    // What came before the failure is the list's beginning, in order.
    const std::string expected = SerialList(2, kParallelCount, 10, "\n");
    EXPECT_TRUE(expected.starts_with(received));
  }
}

TEST(ParallelRun, StreamGetsTheSeededListInOrder) {
  std::string streamed;
  GenerationOptions options;
  options.seed = 77;
  options.target = ListStream{
      [&](std::span<const char> bytes) { streamed.append(bytes.data(), bytes.size()); }, "\n"};
  GeneratePasswordFile(RunRequest{kParallelCount, 9}, options);
  EXPECT_TRUE(streamed == SerialList(77, kParallelCount, 9, "\n"));
}

// The CPUs this process may use: taskset or a container's cpuset may allow fewer than
// the machine has.
unsigned UsableCpus() {
  unsigned cpus = std::max(std::thread::hardware_concurrency(), 1u);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    cpus = std::min(cpus, static_cast<unsigned>(CPU_COUNT(&allowed)));
  return cpus;
}

TEST(WorkersFor, SmallRunsStayOnTheCallingThread) {
  for (const std::uint64_t blocks : {0u, 1u, 2u, 31u}) EXPECT_EQ(detail::WorkersFor(blocks), 0);
  const unsigned cores = UsableCpus();
  for (const std::uint64_t blocks : {32u, 33u, 100u, 1000000u}) {
    const int workers = detail::WorkersFor(blocks);
    // On one CPU a worker would only take turns with the writer.
    if (cores > 1) {
      EXPECT_GE(workers, 1);
    } else {
      EXPECT_EQ(workers, 0);
    }
    EXPECT_LE(static_cast<std::uint64_t>(workers), blocks);
    EXPECT_LE(static_cast<unsigned>(workers), cores);
  }
}

}  // namespace
}  // namespace lintaro
