// The strict conversion of a typed whole number.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lintaro {

// Raised for a text that is not a whole number; the message quotes the text as typed.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(std::string_view text);
  const std::string& text() const noexcept { return text_; }

  // The message with the text as given, which a face may have made readable first.
  static std::string Describe(std::string_view shownText);

 private:
  std::string text_;
};

// Strict conversion: leading spaces, optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", and nothing after them.
// Decimal must fit a signed 32-bit integer; hexadecimal is read as 32 bits.
std::int32_t StrToInt(std::string_view text);

// The same forms, for a value in 0..4294967295 (a generator seed).
std::uint32_t StrToUInt32(std::string_view text);

}  // namespace lintaro
