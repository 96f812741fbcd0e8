// The application's error display and the guard that every event handler runs through.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <utility>

namespace lintaro {

// The application title: the main window's caption and every error box's caption.
inline constexpr char kApplicationTitle[] = "Lintaro v1.0";

// The most characters a box shows of one message; a longer one loses its middle.
inline constexpr int kMaxShownCharacters = 100;

// The message with "." appended when its last byte sorts after ".".
std::string WithFullStop(std::string message);

// The text as a box can show it: control and direction characters made visible,
// and a text longer than kMaxShownCharacters shortened in the middle with "…".
QString ReadableInBox(const QString& text);

// Shows `message` (UTF-8) by the error-display rule in a critical box and waits for OK.
void ShowError(std::string_view message) noexcept;

// Shows the exception being handled; a cancelled run is no error and shows nothing.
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
