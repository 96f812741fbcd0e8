// The error display: the full-stop rule, a readable bounded text, the critical box.
#include "error_display.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/process_guard.h"
#include "generation/secure_random.h"
#include "generation/shown_text.h"

namespace lintaro {

namespace {

// One character as the box shows it. Control pictures keep a C0 control one
// character wide; the rest that would break lines or reorder the text are spelt out.
QString Visible(char32_t c) {
  switch (ClassifyShown(static_cast<std::int32_t>(c))) {
    case ShownAs::kControl:
      return QString(QChar(c == 0x7F ? u'\u2421' : static_cast<char16_t>(0x2400 + c)));
    case ShownAs::kBreaksOrReorders:
      return QStringLiteral("<U+%1>").arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper();
    case ShownAs::kNotUtf8:
    case ShownAs::kItself:
      break;
  }
  return QString::fromUcs4(&c, 1);
}

// The catalogues' context of the texts below, which belong to no window; lupdate reads
// a text only where the context is spelt out beside it.
constexpr char kContext[] = "lintaro::ErrorDisplay";

const char* KindWords(FileKind kind) {
  switch (kind) {
    case FileKind::kFolder:
      return QT_TRANSLATE_NOOP("lintaro::ErrorDisplay", "папка");
    case FileKind::kSymbolicLink:
      return QT_TRANSLATE_NOOP("lintaro::ErrorDisplay", "символическая ссылка");
    case FileKind::kFifo:
      return QT_TRANSLATE_NOOP("lintaro::ErrorDisplay", "именованный канал (FIFO)");
    case FileKind::kSocket:
      return QT_TRANSLATE_NOOP("lintaro::ErrorDisplay", "сокет");
    case FileKind::kCharacterDevice:
      return QT_TRANSLATE_NOOP("lintaro::ErrorDisplay", "символьное устройство");
    case FileKind::kBlockDevice:
      return QT_TRANSLATE_NOOP("lintaro::ErrorDisplay", "блочное устройство");
    case FileKind::kRegular:
    case FileKind::kOther:
      break;
  }
  return QT_TRANSLATE_NOOP("lintaro::ErrorDisplay", "файл неизвестного вида");
}

QString FileMessage(const FileError& error) {
  const QString reason =
      error.kind() != FileKind::kRegular
          ? QCoreApplication::translate("lintaro::ErrorDisplay", "это %1, а не обычный файл")
                .arg(QCoreApplication::translate(kContext, KindWords(error.kind())))
          : QString::fromLocal8Bit(std::strerror(error.error()));
  // One arg() call for both, so that a "%2" in the file's name stays as it is.
  QString message =
      QCoreApplication::translate("lintaro::ErrorDisplay", "Не удалось записать файл \"%1\": %2")
          .arg(QString::fromStdString(error.file().string()), reason);
  if (!error.leftBehind().empty()) {
    QStringList names;
    for (const std::string& name : error.leftBehind())
      names << QLatin1Char('"') + QString::fromStdString(name) + QLatin1Char('"');
    message += QCoreApplication::translate("lintaro::ErrorDisplay", " (не удалось удалить %1)")
                   .arg(names.join(QLatin1String(", ")));
  }
  return message;
}

QString VisibleCluster(QStringView cluster) {
  QString shown;
  for (const char32_t c : cluster.toUcs4()) shown += Visible(c);
  return shown;
}

}  // namespace

std::string WithFullStop(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

QString ReadableInBox(const QString& text) {
  // Work in user-perceived characters so that no cut splits a letter from its marks.
  std::vector<QString> shown;
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype start = 0, end = clusters.toNextBoundary(); end > start;
       start = end, end = clusters.toNextBoundary())
    shown.push_back(VisibleCluster(QStringView(text).mid(start, end - start)));

  std::vector<std::size_t> widths;
  for (const auto& cluster : shown) widths.push_back(static_cast<std::size_t>(cluster.size()));
  QString result;
  const auto cut = CutToShow(widths, 1, kMaxShownCharacters / 2);
  if (!cut) {
    for (const auto& cluster : shown) result += cluster;
    return result;
  }
  for (std::size_t i = 0; i < cut->headEnd; ++i) result += shown[i];
  result += QChar(u'\u2026');
  for (std::size_t i = cut->tailBegin; i < shown.size(); ++i) result += shown[i];
  return result;
}

void ShowError(std::string_view message) noexcept {
  try {
    const QString text = ReadableInBox(QString::fromStdString(WithFullStop(std::string(message))));
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text,
                    QMessageBox::Ok, owner);
    // The message quotes what the user typed; it must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  } catch (...) {
    // Nothing sensible is left to show the failure with.
  }
}

std::optional<std::string> DescribeCurrentException() {
  try {
    throw;
  } catch (const GenerationCancelled&) {
    return std::nullopt;
  } catch (const LengthError& error) {
    return QCoreApplication::translate("lintaro::ErrorDisplay",
                                       "Длина пароля не может превышать %1 символов")
        .arg(error.limit())
        .toStdString();
  } catch (const FileError& error) {
    return FileMessage(error).toStdString();
  } catch (const TemporaryNameError& error) {
    return (error.reason() == TemporaryNameError::Reason::kTooManyAtOnce
                ? QCoreApplication::translate("lintaro::ErrorDisplay",
                                              "Не удалось защитить временный файл для \"%1\": "
                                              "одновременно записывается слишком много списков")
                : QCoreApplication::translate(
                      "lintaro::ErrorDisplay",
                      "Не удалось защитить временный файл для \"%1\": его имя слишком длинное"))
        .arg(QString::fromStdString(error.file().string()))
        .toStdString();
  } catch (const SecureRandomError& error) {
    if (error.error() == 0)
      return QCoreApplication::translate("lintaro::ErrorDisplay",
                                         "Не удалось инициализировать libsodium")
          .toStdString();
    return QCoreApplication::translate("lintaro::ErrorDisplay",
                                       "Системный источник случайных чисел недоступен: %1")
        .arg(QString::fromLocal8Bit(std::strerror(error.error())))
        .toStdString();
  } catch (const std::exception& error) {
    // The conversion message is shown as it stands, in English.
    return error.what();
  } catch (...) {
    return QCoreApplication::translate("lintaro::ErrorDisplay", "Неизвестная ошибка").toStdString();
  }
}

void ReportCurrentException() noexcept {
  try {
    if (const auto message = DescribeCurrentException()) ShowError(*message);
  } catch (...) {
    // Not even the message could be made; nothing is left to show it with.
  }
}

}  // namespace lintaro
