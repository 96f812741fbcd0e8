// A generation run that keeps the window alive however long it takes.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

class QWidget;

namespace lintaro {

// A run still going after this long shows its progress dialog; a shorter one shows nothing.
inline constexpr std::chrono::milliseconds kProgressDelay{500};
// How often the dialog follows the run: about 30 times a second.
inline constexpr std::chrono::milliseconds kProgressInterval{33};

// Runs GeneratePasswordFile on a worker thread and returns when it has ended,
// rethrowing what the run raised. Cancelling in the dialog ends the run with
// GenerationCancelled and leaves the old list as it was.
void RunGeneration(QWidget* owner, const std::string& countText, const std::string& lengthText,
                   const std::filesystem::path& target);

}  // namespace lintaro
