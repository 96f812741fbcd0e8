// Sixteen bytes in one SSE2 register, for putting a short password together without
// writing a character to memory twice or reading one back.
#pragma once

#if defined(__SSE2__)
#define LINTARO_BYTE_ROW 1

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "generation/composer.h"

namespace lintaro::detail {

struct alignas(16) ByteMask {
  std::array<std::uint8_t, 16> bytes{};
};

// kFrom[p]: every byte from p on; kFrom[16] none.
constexpr std::array<ByteMask, 17> MakeFrom() {
  std::array<ByteMask, 17> from{};
  for (std::size_t p = 0; p < from.size(); ++p)
    for (std::size_t i = p; i < 16; ++i) from[p].bytes[i] = 0xFF;
  return from;
}
inline constexpr std::array<ByteMask, 17> kFrom = MakeFrom();

// Each character of `text` in all 16 bytes.
template <std::size_t kSize>
constexpr std::array<ByteMask, kSize> Splats(std::string_view text) {
  std::array<ByteMask, kSize> splats{};
  for (std::size_t i = 0; i < kSize; ++i) splats[i].bytes.fill(static_cast<std::uint8_t>(text[i]));
  return splats;
}

// kAt[p]: byte p alone.
constexpr std::array<ByteMask, 16> MakeAt() {
  std::array<ByteMask, 16> at{};
  for (std::size_t p = 0; p < at.size(); ++p) at[p].bytes[p] = 0xFF;
  return at;
}
inline constexpr std::array<ByteMask, 16> kAt = MakeAt();

// The two letters of each pair of kPairTables as one 16-bit lane, the first low.
constexpr std::array<std::array<std::uint16_t, kLetterPairs>, 2> MakePairLanes() {
  std::array<std::array<std::uint16_t, kLetterPairs>, 2> lanes{};
  for (std::size_t table = 0; table < lanes.size(); ++table)
    for (std::size_t pair = 0; pair < lanes[table].size(); ++pair)
      lanes[table][pair] =
          static_cast<std::uint16_t>(static_cast<unsigned char>(kPairTables[table][pair][0]) |
                                     static_cast<unsigned char>(kPairTables[table][pair][1]) << 8);
  return lanes;
}
inline constexpr auto kPairLanes = MakePairLanes();

class ByteRow {
 public:
  // Byte i of the row is the password's ith character; all 0 at first.
  ByteRow() : v_(_mm_setzero_si128()) {}

  // The first `size` (at most 16) of 16 readable bytes at `from`; the rest 0.
  [[gnu::always_inline]] static ByteRow Load(const char* from, std::size_t size) {
    ByteRow row;
    row.v_ = _mm_andnot_si128(Mask(size), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    return row;
  }

  // Every byte from `from` on.
  [[gnu::always_inline]] static __m128i Mask(std::size_t from) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kFrom[from].bytes.data()));
  }
  // Byte `at` alone.
  [[gnu::always_inline]] static __m128i ByteMaskAt(std::size_t at) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kAt[at].bytes.data()));
  }

  // `c` put in at byte `at` (at most 15), the bytes from there on moved up by one.
  [[gnu::always_inline]] void Insert(std::size_t at, char c) { Insert(at, _mm_set1_epi8(c)); }
  // The same with `c` in every byte of `splat`.
  [[gnu::always_inline]] void Insert(std::size_t at, const ByteMask& splat) {
    Insert(at, _mm_load_si128(reinterpret_cast<const __m128i*>(splat.bytes.data())));
  }
  // `c` or'ed into byte `at`, which must hold 0.
  [[gnu::always_inline]] void Put(std::size_t at, char c) {
    v_ = _mm_or_si128(v_, _mm_and_si128(ByteMaskAt(at), _mm_set1_epi8(c)));
  }
  // 1 in each of the first `size` bytes that holds neither `a` nor `b`, 0 elsewhere.
  struct Ones {
    __m128i bytes;
  };
  [[gnu::always_inline]] Ones Neither(char a, char b, std::size_t size) const {
    const __m128i either =
        _mm_or_si128(_mm_cmpeq_epi8(v_, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v_, _mm_set1_epi8(b)));
    return {_mm_andnot_si128(_mm_or_si128(either, Mask(size)), _mm_set1_epi8(1))};
  }
  [[gnu::always_inline]] static std::uint32_t Count(Ones ones) {
    const __m128i sums = _mm_sad_epu8(ones.bytes, _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
  // Flips the case of the byte that holds the `index`th (from 0) of `ones`, if any: the
  // one where the running sum of the ones first reaches index + 1.
  [[gnu::always_inline]] void FlipCaseOf(Ones ones, std::uint32_t index) {
    __m128i sum = ones.bytes;
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
    const __m128i chosen =
        _mm_and_si128(_mm_cmpeq_epi8(sum, _mm_set1_epi8(static_cast<char>(index + 1))), ones.bytes);
    // The chosen byte's 1 moved up to 0x20, the bit between a letter's two cases.
    static_assert('a' - 'A' == 1 << 5);
    v_ = _mm_xor_si128(v_, _mm_slli_epi16(chosen, 5));
  }

  // The two letters of pair `pair` of `table` as bytes 2 × kLane and the one after; the
  // lane is fixed in the code, as the instruction takes it.
  template <int kLane>
  [[gnu::always_inline]] void PutPair(std::size_t table, std::uint16_t pair) {
    v_ = _mm_insert_epi16(v_, kPairLanes[table][pair], kLane);
  }

  // Writes bytes 0 to `size` - 1 (8 to 16) and nothing else: two 8-byte words that
  // overlap where the size is under 16.
  [[gnu::always_inline]] void Store(char* out, std::size_t size) const {
    if (size == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v_);
      return;
    }
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v_));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v_, v_)));
    const std::size_t shift = 8 * (size - 8);
    const std::uint64_t tail = shift == 0    ? low
                               : shift == 64 ? high
                                             : low >> shift | high << (64 - shift);
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + size - 8, &tail, sizeof tail);
  }

 private:
  [[gnu::always_inline]] void Insert(std::size_t at, __m128i splat) {
    const __m128i from = Mask(at);
    const __m128i after = Mask(at + 1);
    v_ = _mm_or_si128(
        _mm_or_si128(_mm_andnot_si128(from, v_), _mm_and_si128(after, _mm_slli_si128(v_, 1))),
        _mm_and_si128(_mm_andnot_si128(after, from), splat));
  }

  __m128i v_;
};

// Where ComposeLettersInto puts a short password's letters: into a ByteRow, each pair
// into its lane with the lane's number in the code.
struct LettersInRow {
  ByteRow row;

  // Pairs of 8 at most, with the code for each count made apart, as the instruction
  // takes its lane fixed.
  template <int kCount = 8>
  [[gnu::always_inline]] void Pairs(std::span<const std::uint16_t> pairs, std::size_t table) {
    if (pairs.size() == kCount) {
      [&]<int... kLane>(std::integer_sequence<int, kLane...>) {
        (row.PutPair<kLane>(table, pairs[kLane]), ...);
      }
      (std::make_integer_sequence<int, kCount>{});
    } else if constexpr (kCount > 1) {
      Pairs<kCount - 1>(pairs, table);
    }
  }
  [[gnu::always_inline]] void Letter(std::size_t i, char letter) { row.Put(i, letter); }
};

}  // namespace lintaro::detail

#endif
