// Letters and receipt vouchers, one person a page, and the note every layout prints under
// the password: the hand-outs that must say everything themselves.
#pragma once

#include <QPageLayout>
#include <QStringList>

#include "sheet/password_sheet.h"

class QPaintDevice;
class QPagedPaintDevice;
class QPainter;

namespace lintaro {

// The page a sheet of `options.layout` is made on, from the chosen `paper`: `paper` itself
// for cards and letters; for receipts a page 80 mm wide and as high as the tallest voucher of
// `cards` needs, which it reads once for that.
QPageLayout HandoutPageLayout(CardSource& cards, const QPageLayout& paper,
                              const SheetOptions& options);

// The height in millimetres that the lines of `note`, wrapped to `width` millimetres, take
// on a card of a sheet on `device`; 0 without a note.
double CardNoteHeight(const QPaintDevice& device, const QStringList& note, double width);

// Draws the note's lines in `area` (millimetres from the top left of the printable area),
// wrapped as CardNoteHeight wraps them.
void PaintCardNote(QPainter& painter, const QPaintDevice& device, const QRectF& area,
                   const QStringList& note);

// Paints letters or receipt vouchers, one card a page, as PaintSheet paints cards (which
// hands these layouts here): the device's page ranges, at most `pageLimit` pages, false
// when `progress` stopped it; throws std::runtime_error when a QR code does not fit.
bool PaintHandouts(QPainter& painter, QPagedPaintDevice& device, CardSource& cards,
                   const SheetOptions& options, const PageProgress& progress, qint64 pageLimit);

}  // namespace lintaro
