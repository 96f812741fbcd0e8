// Screen centring that follows the frame size the window system reports after mapping.
#include "window_placement.h"

#include <QEvent>
#include <QLabel>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <optional>

namespace lintaro {

namespace {

class LabelFitting : public QObject {
 public:
  LabelFitting(QWidget* window, QWidget* container) : QObject(window), container_(container) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != parent() || event->type() != QEvent::Polish) return false;
    watched->removeEventFilter(this);
    for (auto* label : container_->findChildren<QLabel*>()) label->adjustSize();
    deleteLater();
    return false;
  }

 private:
  QWidget* container_;  // the window or one of its children
};

class ScreenCentring : public QObject {
 public:
  ScreenCentring(QWidget* window, OuterSize outer) : QObject(window), window_(window) {
    if (outer == OuterSize::Keep) outer_ = window->size();
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::Show:
        // A size the user gave the window stays when it is shown again.
        Place(!shown_);
        shown_ = true;
        break;
      // A window manager tells the frame before it shows or focuses the window,
      // which moves nothing, so look again at the first paint and activation too.
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Paint:
      case QEvent::WindowActivate:
        // The frame is known only once the window manager has framed the window;
        // later changes (maximising, a new theme) are the user's and stay.
        if (window_->isVisible() && placedFrame_.isNull() && !Frame().isNull()) Place(true);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QMargins Frame() const {
    const QRect outer = window_->frameGeometry();
    const QRect inner = window_->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
  }

  void Place(bool resize) {
    placedFrame_ = Frame();
    const QSize frame(placedFrame_.left() + placedFrame_.right(),
                      placedFrame_.top() + placedFrame_.bottom());
    const QScreen* screen = window_->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (outer_ && resize)
      window_->resize(InsideSize(*outer_, placedFrame_, window_->devicePixelRatio(),
                                 screen ? area.size() : *outer_));
    if (!screen) return;
    const QSize outer = window_->size() + frame;
    // For a top-level window, move() places the frame's corner. One larger than the
    // screen (its minimum size) keeps its title bar on the screen.
    window_->move(area.x() + qMax(0, (area.width() - outer.width()) / 2),
                  area.y() + qMax(0, (area.height() - outer.height()) / 2));
  }

  QWidget* window_;
  std::optional<QSize> outer_;
  QMargins placedFrame_;
  bool shown_ = false;
};

}  // namespace

QSize InsideSize(QSize outer, QMargins frame, qreal devicePixelRatio, QSize available) {
  const QSize drawn(frame.left() + frame.right(), frame.top() + frame.bottom());
  // The forms' sizes are those of a window with its frame at a scale of 1. A window
  // manager that does not scale its frame draws the same device pixels at any scale, so
  // the frame gives way in device pixels: at scale 2 the inside is as at scale 1, with no
  // empty band under the content. One that scales its frame takes more, down to the
  // window's minimum size.
  const QSize atScaleOne(qRound(drawn.width() * devicePixelRatio),
                         qRound(drawn.height() * devicePixelRatio));
  // Never larger than the screen leaves beside the frame as it is drawn. At a fractional
  // scale Qt gives each side of the frame in whole pixels, up to half a pixel short.
  const int rounding = devicePixelRatio == std::floor(devicePixelRatio) ? 0 : 1;
  return (outer - atScaleOne).boundedTo(available - drawn - QSize(rounding, rounding));
}

void CentreOnScreenWhenShown(QWidget* window, OuterSize outer) {
  new ScreenCentring(window, outer);  // owned by the window
}

void FitLabelsWhenPolished(QWidget* window, QWidget* container) {
  new LabelFitting(window, container);
}

}  // namespace lintaro
