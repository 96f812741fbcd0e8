// QR codes of UTF-8 text, made with libqrencode, for drawing as squares.
#pragma once

#include <QByteArray>
#include <QRect>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lintaro {

struct QrCode {
  int width = 0;           // modules across and down, without the quiet zone
  std::vector<bool> dark;  // row by row

  bool Dark(int x, int y) const {
    return dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
  }

  // The dark modules as few rectangles, in modules from the top left corner: each run of
  // dark modules in a row, carried on down the rows under it that have the very same run.
  std::vector<QRect> DarkRects() const;
};

// The smallest code of error correction level M that holds `text` as 8-bit data after an
// ECI header for UTF-8; nothing when no code holds that much. Throws std::bad_alloc or
// std::runtime_error when libqrencode fails otherwise.
std::optional<QrCode> EncodeQr(const QByteArray& text);

// Encodes texts a batch at a time on threads of its own, so that the codes of the cards to
// come are made while a card is painted; the one who takes a code not yet begun makes it
// itself.
class QrEncoder {
 public:
  // `threads` of its own besides the taker's; none encodes everything in Take.
  explicit QrEncoder(unsigned threads);
  QrEncoder(const QrEncoder&) = delete;
  QrEncoder& operator=(const QrEncoder&) = delete;
  ~QrEncoder();

  // Starts on `texts` once the codes of the batch before are finished.
  void Start(std::vector<QByteArray> texts);
  // EncodeQr of text `index` of the batch, waiting for it; rethrows its failure. Each text
  // is taken once, in order.
  std::optional<QrCode> Take(std::size_t index);

 private:
  struct Result {
    bool done = false;
    std::optional<QrCode> code;
    std::exception_ptr failure;
  };

  void Work();
  // Encodes text `index`, which the caller has taken, with `lock` let go meanwhile.
  void Encode(std::unique_lock<std::mutex>& lock, std::size_t index);

  std::mutex mutex_;
  std::condition_variable started_;   // texts to encode, or stopping
  std::condition_variable finished_;  // a result is done
  std::vector<QByteArray> texts_;
  std::vector<Result> results_;
  std::size_t next_ = 0;  // the first text no one has begun
  std::size_t done_ = 0;
  bool stopping_ = false;
  // Last, so that they end before the rest goes.
  std::vector<std::thread> threads_;
};

}  // namespace lintaro
