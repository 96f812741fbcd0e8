// QR codes of UTF-8 text, made with libqrencode, for drawing as squares.
#pragma once

#include <QByteArray>
#include <QRect>
#include <optional>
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

}  // namespace lintaro
