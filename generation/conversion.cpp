#include "generation/conversion.h"

#include <limits>
#include <optional>
#include <string>

namespace lintaro {

namespace {

struct Parsed {
  bool negative = false;
  bool hex = false;
  std::uint64_t magnitude = 0;  // never above 2^32, so arithmetic cannot overflow
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// decimalLimit bounds the decimal magnitude; hexadecimal may always fill 32 bits.
std::optional<Parsed> Parse(std::string_view text, std::uint64_t decimalLimit) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  Parsed result;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    result.negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    result.hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    result.hex = true;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;
  const std::uint64_t base = result.hex ? 16 : 10;
  const std::uint64_t limit = result.hex ? 0xFFFFFFFFull : decimalLimit;
  for (; i < text.size(); ++i) {
    const int digit =
        result.hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    result.magnitude = result.magnitude * base + static_cast<std::uint64_t>(digit);
    if (result.magnitude > limit) return std::nullopt;
  }
  return result;
}

[[noreturn]] void Refuse(std::string_view text) {
  throw Error(ErrorCategory::kNotANumber, {.text = std::string(text)});
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  // 2^31 admits "-2147483648"; the positive bound is checked below.
  const auto parsed = Parse(text, 0x80000000ull);
  if (!parsed) Refuse(text);
  if (parsed->hex) {
    auto bits = static_cast<std::uint32_t>(parsed->magnitude);
    if (parsed->negative) bits = ~bits + 1u;
    return static_cast<std::int32_t>(bits);
  }
  if (parsed->negative)
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(parsed->magnitude));
  if (parsed->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    Refuse(text);
  return static_cast<std::int32_t>(parsed->magnitude);
}

std::uint32_t StrToUInt32(std::string_view text) {
  const auto parsed = Parse(text, 0xFFFFFFFFull);
  if (!parsed || (parsed->negative && parsed->magnitude != 0)) Refuse(text);
  return static_cast<std::uint32_t>(parsed->magnitude);
}

}  // namespace lintaro
