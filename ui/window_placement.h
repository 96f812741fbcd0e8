// Centres a top-level window on its screen each time it is shown.
#pragma once

class QWidget;

namespace lintaro {

enum class OuterSize {
  // The window's current size is its outer size, frame included: once the
  // window system tells how wide its frame is, the inside gives way to it,
  // down to the window's minimum size, so a thick frame never clips the content.
  Keep,
  // The inside keeps its size and the frame comes on top.
  Ignore,
};

void CentreOnScreenWhenShown(QWidget* window, OuterSize outer);

}  // namespace lintaro
