// The application's error display and the guard that every event handler runs through.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "generation/shown_text.h"
#include "generation/version.h"

namespace lintaro {

// The application title: the main window's caption and every error box's caption.
inline constexpr char kApplicationTitle[] = "Lintaro v" LINTARO_VERSION;

// The message with "." appended when its last byte sorts after ".".
std::string WithFullStop(std::string message);

// The text as a box can show it: control and direction characters made visible,
// and a text longer than kMaxShownCharacters shortened in the middle with "…".
QString ReadableInBox(const QString& text);

// Shows `message` (UTF-8) by the error-display rule in a critical box and waits for OK.
void ShowError(std::string_view message) noexcept;

// The window's words for the exception being handled; none for a cancelled run,
// which is no error. Call only from within a catch block.
std::optional<std::string> DescribeCurrentException();

// Shows the exception being handled as DescribeCurrentException words it.
// Call only from within a catch block.
void ReportCurrentException() noexcept;

// Runs a handler's body so that no exception can unwind into Qt's event loop.
template <class Body>
void Guarded(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    ReportCurrentException();
  }
}

}  // namespace lintaro
