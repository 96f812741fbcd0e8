// The sheet as a PDF: into a file complete or not at all, or onto an open device.
#include <QCoreApplication>
#include <QFileDevice>
#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <vector>

#include "generation/error.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/version.h"
#include "sheet/handout_layouts.h"
#include "sheet/interface_language.h"
#include "sheet/password_sheet.h"

namespace lintaro {

namespace {

// A write-only device that hands the PDF to the list's writer in blocks. The first
// failure is kept for after the painting, since it must not unwind through Qt's engine.
class AtomicFileDevice : public QIODevice {
 public:
  explicit AtomicFileDevice(AtomicFile& file) : file_(file) {
    buffer_.reserve(kOutputBlockBytes);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }

  // Writes what is left and reports the first failure.
  void Finish() {
    Flush();
    if (failure_) std::rethrow_exception(failure_);
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }

  qint64 writeData(const char* data, qint64 size) override {
    if (failure_) return -1;
    buffer_.insert(buffer_.end(), data, data + size);
    if (buffer_.size() >= kOutputBlockBytes) Flush();
    return failure_ ? -1 : size;
  }

 private:
  void Flush() noexcept {
    if (failure_ || buffer_.empty()) return;
    try {
      file_.Write(buffer_);
    } catch (...) {
      failure_ = std::current_exception();
    }
    buffer_.clear();
  }

  AtomicFile& file_;
  std::vector<char> buffer_;
  std::exception_ptr failure_;
};

// Paints the whole sheet on a PDF writer that writes to `device`; false when cancelled.
bool PaintPdf(QIODevice& device, CardSource& cards, const QPageLayout& layout,
              const SheetOptions& options, const PageProgress& progress, const QPageRanges& chosen,
              bool& started) {
  QPdfWriter writer(&device);
  writer.setPageLayout(HandoutPageLayout(cards, layout, options));
  writer.setPageRanges(chosen);
  writer.setCreator(QStringLiteral("Lintaro " LINTARO_VERSION));
  writer.setTitle(
      SheetText(options.language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Пароли Lintaro")));
  QPainter painter;
  started = painter.begin(&writer);
  if (!started) return true;
  if (!PaintSheet(painter, writer, cards, options, progress)) return false;
  painter.end();
  return true;
}

}  // namespace

void WriteSheetPdf(const std::filesystem::path& target, CardSource& cards,
                   const QPageLayout& layout, const SheetOptions& options,
                   const PageProgress& progress, const QPageRanges& chosen) {
  AtomicFile file(target);
  AtomicFileDevice device(file);
  bool started = false;
  const bool finished = PaintPdf(device, cards, layout, options, progress, chosen, started);
  if (!started) {
    device.Finish();
    throw Error(ErrorCategory::kWriteFile, {.file = target, .error = EIO});
  }
  if (!finished) throw Error(ErrorCategory::kCancelled);
  device.Finish();
  file.Commit();
}

void WriteSheetPdf(QIODevice& out, CardSource& cards, const QPageLayout& layout,
                   const SheetOptions& options, const PageProgress& progress) {
  bool started = false;
  const bool finished = PaintPdf(out, cards, layout, options, progress, {}, started);
  if (!started) throw std::runtime_error("cannot start the PDF");
  if (!finished) throw Error(ErrorCategory::kCancelled);
  if (const auto* file = qobject_cast<QFileDevice*>(&out)) {
    if (file->error() != QFileDevice::NoError)
      throw std::runtime_error(
          QCoreApplication::translate("lintaro::PasswordSheet", "Не удалось записать лист: %1")
              .arg(file->errorString())
              .toStdString());
  }
}

}  // namespace lintaro
