// Centres a top-level window on its screen each time it is shown.
#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

namespace lintaro {

enum class OuterSize {
  // The window's current size is its outer size at a scale of 1, frame
  // included: once the window system tells how wide its frame is, the inside
  // gives way to it, down to the window's minimum size, so a thick frame never
  // clips the content; and the whole stays within the screen's available area.
  Keep,
  // The inside keeps its size and the frame comes on top.
  Ignore,
};

void CentreOnScreenWhenShown(QWidget* window, OuterSize outer);

// Sizes the labels in `container` to their texts when `window` is first polished (shown
// or measured): a window made at start-up and never opened then loads none of their fonts.
void FitLabelsWhenPolished(QWidget* window, QWidget* container);

// The inside of a window of the outer size `outer`, given at a scale of 1, within the
// frame `frame` that the window system reports (in the window's pixels, at its
// `devicePixelRatio`), on a screen whose available area is `available`.
QSize InsideSize(QSize outer, QMargins frame, qreal devicePixelRatio, QSize available);

}  // namespace lintaro
