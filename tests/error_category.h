// The category of the core's error that a call ends with, for the suites that expect one.
#pragma once

#include <optional>
#include <ostream>
#include <utility>

#include "generation/error.h"

namespace lintaro {

// Names the category in a failed expectation rather than its number.
inline void PrintTo(ErrorCategory category, std::ostream* os) {
  *os << "category " << static_cast<int>(category);
}

namespace fixture {

// The category of the Error `call` throws; none when it returns. Any other exception
// goes on, and fails the test as it would have.
template <class Call>
std::optional<ErrorCategory> CategoryOf(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const Error& e) {
    return e.category();
  }
  return std::nullopt;
}

}  // namespace fixture
}  // namespace lintaro
