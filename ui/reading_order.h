// The order in which a screen reader reads a window: as the eye does, whatever the form's order.
#pragma once

class QWidget;

namespace lintaro {

// Orders the widgets inside `container` (not those inside them) as they are seen, top to
// bottom and left to right, for assistive technology, which reads a widget's children in
// their order. Nothing moves on the screen and the Tab order stays.
void ReadInVisualOrder(QWidget* container);

}  // namespace lintaro
