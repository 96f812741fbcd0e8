// The strict conversion against a model of its grammar written to be read, not
// to be fast: spaces, an optional sign, then decimal digits, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X", and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "generation/conversion.h"

namespace {

struct Number {
  bool negative;
  bool hex;
  std::string digits;  // significant digits, without leading zeros; empty for zero
};

std::optional<Number> Model(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  Number number{false, false, {}};
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix)) {
      number.hex = true;
      text.remove_prefix(prefix.size());
      break;
    }
  }
  if (text.empty()) return std::nullopt;
  const std::string_view allowed = number.hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (text.find_first_not_of(allowed) != std::string_view::npos) return std::nullopt;
  const auto first = text.find_first_not_of('0');
  if (first != std::string_view::npos) number.digits = text.substr(first);
  return number;
}

// Compares decimal digit strings without leading zeros as numbers.
bool AtMost(const std::string& digits, std::string_view limit) {
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

std::uint32_t HexValue(const std::string& digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    value =
        value * 16 + static_cast<std::uint32_t>(std::string_view("0123456789abcdef").find(lower));
  }
  return value;
}

std::optional<std::int32_t> ModelInt(std::string_view text) {
  const auto number = Model(text);
  if (!number) return std::nullopt;
  if (number->hex) {
    if (number->digits.size() > 8) return std::nullopt;
    const std::uint32_t bits = HexValue(number->digits);
    // The sign applies to the 32 bits, wrapping as two's complement does.
    return static_cast<std::int32_t>(number->negative ? 0u - bits : bits);
  }
  if (!AtMost(number->digits, number->negative ? "2147483648" : "2147483647")) return std::nullopt;
  const long long magnitude = number->digits.empty() ? 0 : std::stoll(number->digits);
  return static_cast<std::int32_t>(number->negative ? -magnitude : magnitude);
}

std::optional<std::uint32_t> ModelUInt32(std::string_view text) {
  const auto number = Model(text);
  if (!number) return std::nullopt;
  // Only zero may carry a minus sign.
  if (number->negative && !number->digits.empty()) return std::nullopt;
  if (number->hex) {
    if (number->digits.size() > 8) return std::nullopt;
    return HexValue(number->digits);
  }
  if (!AtMost(number->digits, "4294967295")) return std::nullopt;
  return number->digits.empty() ? 0u : static_cast<std::uint32_t>(std::stoull(number->digits));
}

template <class T, class Convert>
void Check(std::string_view text, std::optional<T> expected, Convert convert) {
  std::optional<T> actual;
  try {
    actual = convert(text);
  } catch (const lintaro::Error& error) {
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    // what() is a C string, so a text with a NUL in it shows only up to the NUL.
    if (error.category() != lintaro::ErrorCategory::kNotANumber ||
        std::strcmp(error.what(), message.c_str()) != 0 || error.data().text != text) {
      std::fprintf(stderr, "wrong message: %s\n", error.what());
      std::abort();
    }
  }
  if (actual != expected) {
    std::fprintf(stderr, "'%.*s': conversion %s %lld, model %s %lld\n",
                 static_cast<int>(text.size()), text.data(), actual ? "gave" : "rejected",
                 actual ? static_cast<long long>(*actual) : 0, expected ? "gives" : "rejects",
                 expected ? static_cast<long long>(*expected) : 0);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text, ModelInt(text), lintaro::StrToInt);
  Check(text, ModelUInt32(text), lintaro::StrToUInt32);
  return 0;
}
