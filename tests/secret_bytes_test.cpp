// The wiping storage of secrets: nothing it gives back, and nothing it clears, keeps a byte.
#include "generation/secret_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lintaro {
namespace {

// Whether each block given back held nothing but zeros by then, in order.
std::vector<bool> givenBackWiped;

// Looks at each block as the wiping allocator gives it back.
template <class T>
struct LookingAllocator {
  using value_type = T;
  LookingAllocator() = default;
  template <class U>
  LookingAllocator(const LookingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    givenBackWiped.push_back(
        std::all_of(bytes, bytes + n * sizeof(T), [](auto b) { return b == 0; }));
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const LookingAllocator&, const LookingAllocator&) = default;
};

using LookedAtString = BasicSecretString<WipingAllocator<char, LookingAllocator<char>>>;
using LookedAtBytes = std::vector<char, WipingAllocator<char, LookingAllocator<char>>>;

bool HoldsNoByteOf(std::span<const char> bytes, char c) {
  return std::find(bytes.begin(), bytes.end(), c) == bytes.end();
}

// Growth, assignment, moves and the end of each: every buffer that goes is wiped first.
TEST(SecretStorageTest, EveryBufferIsWipedAsItGoes) {
  givenBackWiped.clear();
  {
    LookedAtString grown;
    // Each doubling gives the last buffer back.
    for (int i = 0; i < 200; ++i) grown.append("vekabodunu");
    LookedAtString other("ozimuxefah");
    LookedAtString copy = grown;
    copy = other;
    other = std::move(grown);
    LookedAtBytes input;
    for (int i = 0; i < 100; ++i) input.insert(input.end(), 64, 'p');
  }
  EXPECT_GT(givenBackWiped.size(), 10u);
  EXPECT_EQ(std::count(givenBackWiped.begin(), givenBackWiped.end(), false), 0);
}

// A short password lives in no byte of the string object itself, as std::string's small
// buffer would keep it wherever the object was moved from or left on the stack.
TEST(SecretStorageTest, AShortTextLivesOutsideTheObject) {
  const auto bytesOf = [](const LookedAtString& text) {
    return std::span(reinterpret_cast<const char*>(&text), sizeof text);
  };
  LookedAtString text("xyzzy");
  EXPECT_TRUE(HoldsNoByteOf(bytesOf(text), 'z'));
  LookedAtString moved = std::move(text);
  EXPECT_EQ(moved, "xyzzy");
  EXPECT_TRUE(HoldsNoByteOf(bytesOf(text), 'z'));
  EXPECT_TRUE(HoldsNoByteOf(bytesOf(moved), 'z'));
}

// A cleared text keeps none of its bytes in its buffer, which stays for the next.
TEST(SecretStorageTest, ClearedTextKeepsNoByte) {
  for (const std::size_t length : {8, 40}) {
    SCOPED_TRACE(length);
    SecretString text(std::string(length, 'p'));
    const char* bytes = text.data();
    const std::size_t capacity = text.capacity();
    text.clear();
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(text.data(), bytes);
    EXPECT_TRUE(HoldsNoByteOf({bytes, capacity}, 'p'));
    // What comes next goes into the same buffer, and an assignment of less clears the rest.
    text.append(std::string(length, 'q'));
    const SecretString shorter("r");
    text = shorter;
    ASSERT_EQ(text.data(), bytes);
    EXPECT_TRUE(HoldsNoByteOf({bytes, capacity}, 'q'));
  }
}

}  // namespace
}  // namespace lintaro
