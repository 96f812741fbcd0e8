// Reading order by raising the widgets in their visual order.
#include "reading_order.h"

#include <QList>
#include <QWidget>
#include <algorithm>

namespace lintaro {

void ReadInVisualOrder(QWidget* container) {
  QList<QWidget*> widgets;
  for (QObject* child : container->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && !widget->isWindow()) widgets << widget;
  }
  std::stable_sort(widgets.begin(), widgets.end(), [](const QWidget* a, const QWidget* b) {
    const QPoint p = a->pos();
    const QPoint q = b->pos();
    return p.y() != q.y() ? p.y() < q.y() : p.x() < q.x();
  });
  // raise() moves a widget to the end of its parent's children, the order accessibility
  // reads. The forms' widgets share no pixels, except a frame around those after it, and
  // a frame starts above and left of what it holds, so it stays below them.
  for (QWidget* widget : widgets) widget->raise();
}

}  // namespace lintaro
