// Screen centring that follows the frame size the window system reports after mapping.
#include "window_placement.h"

#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <optional>

namespace lintaro {

namespace {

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
    if (outer_ && resize) window_->resize(*outer_ - frame);
    const QScreen* screen = window_->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize outer = window_->size() + frame;
    // For a top-level window, move() places the frame's corner.
    window_->move(area.x() + (area.width() - outer.width()) / 2,
                  area.y() + (area.height() - outer.height()) / 2);
  }

  QWidget* window_;
  std::optional<QSize> outer_;
  QMargins placedFrame_;
  bool shown_ = false;
};

}  // namespace

void CentreOnScreenWhenShown(QWidget* window, OuterSize outer) {
  new ScreenCentring(window, outer);  // owned by the window
}

}  // namespace lintaro
