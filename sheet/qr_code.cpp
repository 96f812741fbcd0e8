#include "sheet/qr_code.h"

#include <qrencode.h>

#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace lintaro {

namespace {

struct FreeInput {
  void operator()(QRinput* input) const noexcept { QRinput_free(input); }
};
struct FreeCode {
  void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};

[[noreturn]] void Fail(const char* what) {
  if (errno == ENOMEM) throw std::bad_alloc();
  throw std::system_error(errno, std::generic_category(), what);
}

// ECI 000026: the data is UTF-8, so that a reader does not take it for Latin-1.
constexpr unsigned int kUtf8Eci = 26;

}  // namespace

std::optional<QrCode> EncodeQr(const QByteArray& text) {
  // Version 0: the smallest that holds the data.
  const std::unique_ptr<QRinput, FreeInput> input(QRinput_new2(0, QR_ECLEVEL_M));
  if (!input) Fail("cannot start a QR code");
  if (QRinput_appendECIheader(input.get(), kUtf8Eci) != 0) Fail("cannot start a QR code");
  if (QRinput_append(input.get(), QR_MODE_8, static_cast<int>(text.size()),
                     reinterpret_cast<const unsigned char*>(text.constData())) != 0)
    Fail("cannot fill a QR code");
  errno = 0;
  const std::unique_ptr<QRcode, FreeCode> code(QRcode_encodeInput(input.get()));
  if (!code) {
    if (errno == ERANGE) return std::nullopt;
    Fail("cannot make a QR code");
  }
  QrCode result;
  result.width = code->width;
  const auto modules =
      static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
  result.dark.resize(modules);
  for (std::size_t i = 0; i < modules; ++i) result.dark[i] = (code->data[i] & 1) != 0;
  return result;
}

QrEncoder::QrEncoder(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

QrEncoder::~QrEncoder() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void QrEncoder::Start(std::vector<QByteArray> texts) {
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_ == next_; });
    texts_ = std::move(texts);
    results_.assign(texts_.size(), Result{});
    next_ = 0;
    done_ = 0;
  }
  started_.notify_all();
}

std::optional<QrCode> QrEncoder::Take(std::size_t index) {
  std::unique_lock lock(mutex_);
  // Begun by no one: quicker made here than waited for.
  if (next_ == index) Encode(lock, next_++);
  finished_.wait(lock, [&] { return results_[index].done; });
  Result& result = results_[index];
  if (result.failure) std::rethrow_exception(result.failure);
  return std::move(result.code);
}

void QrEncoder::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    started_.wait(lock, [this] { return stopping_ || next_ < texts_.size(); });
    if (stopping_) return;
    Encode(lock, next_++);
  }
}

void QrEncoder::Encode(std::unique_lock<std::mutex>& lock, std::size_t index) {
  lock.unlock();
  Result result;
  try {
    result.code = EncodeQr(texts_[index]);
  } catch (...) {
    result.failure = std::current_exception();
  }
  result.done = true;
  lock.lock();
  results_[index] = std::move(result);
  ++done_;
  finished_.notify_all();
}

std::vector<QRect> QrCode::DarkRects() const {
  std::vector<QRect> rects;
  // The rectangles that reach the row above, in the order of their columns.
  std::vector<std::size_t> above;
  std::vector<std::size_t> reaching;
  for (int y = 0; y < width; ++y) {
    reaching.clear();
    std::size_t next = 0;
    for (int x = 0; x < width;) {
      if (!Dark(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && Dark(x, y)) ++x;
      while (next < above.size() && rects[above[next]].x() < start) ++next;
      if (next < above.size() && rects[above[next]].x() == start &&
          rects[above[next]].width() == x - start) {
        QRect& rect = rects[above[next]];
        rect.setHeight(rect.height() + 1);
        reaching.push_back(above[next]);
      } else {
        reaching.push_back(rects.size());
        rects.emplace_back(start, y, x - start, 1);
      }
    }
    std::swap(above, reaching);
  }
  return rects;
}

}  // namespace lintaro
