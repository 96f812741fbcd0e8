// The error display: the full-stop rule, a readable bounded text, the critical box.
#include "error_display.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "generation/error.h"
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

QString FileMessage(const ErrorData& data, const QString& reason) {
  // One arg() call for both, so that a "%2" in the file's name stays as it is.
  QString message =
      QCoreApplication::translate("lintaro::ErrorDisplay", "Не удалось записать файл \"%1\": %2")
          .arg(QString::fromStdString(data.file.string()), reason);
  if (!data.leftBehind.empty()) {
    QStringList names;
    for (const std::string& name : data.leftBehind)
      names << QLatin1Char('"') + QString::fromStdString(name) + QLatin1Char('"');
    message += QCoreApplication::translate("lintaro::ErrorDisplay", " (не удалось удалить %1)")
                   .arg(names.join(QLatin1String(", ")));
  }
  return message;
}

QString SystemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString ReadMessage(const ErrorData& data, const QString& reason) {
  return QCoreApplication::translate("lintaro::ErrorDisplay",
                                     "Не удалось прочитать файл \"%1\": %2")
      .arg(QString::fromStdString(data.file.string()), reason);
}

// "Line N: the name "NAME" ..." with the fault in the catalogue's words.
QString UserNameMessage(const ErrorData& data) {
  const QString name = QString::fromStdString(data.text);
  QString fault;
  switch (data.fault) {
    case NameFault::kNotUtf8:
      fault = QCoreApplication::translate("lintaro::ErrorDisplay", "не в кодировке UTF-8");
      break;
    case NameFault::kControl:
      fault = QCoreApplication::translate("lintaro::ErrorDisplay", "содержит управляющий символ");
      break;
    case NameFault::kBreaksText:
      fault = QCoreApplication::translate(
          "lintaro::ErrorDisplay",
          "содержит разделитель строк или абзацев или знак направления письма");
      break;
    case NameFault::kColon:
      fault = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "содержит «:», которого не может быть в списке chpasswd");
      break;
    case NameFault::kHtpasswdColon:
      fault = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "содержит «:», которого не может быть в списке htpasswd");
      break;
    case NameFault::kFormula:
      fault = QCoreApplication::translate(
                  "lintaro::ErrorDisplay",
                  "начинается с «%1», и электронная таблица прочтёт ячейку CSV как формулу")
                  .arg(name.left(1));
      break;
    case NameFault::kTwice:
      fault =
          QCoreApplication::translate("lintaro::ErrorDisplay", "повторяется (впервые в строке %1)")
              .arg(data.firstLine);
      break;
    case NameFault::kInvisible:
      fault = QCoreApplication::translate("lintaro::ErrorDisplay", "содержит невидимый символ %1")
                  .arg(QStringLiteral("U+%1")
                           .arg(static_cast<qulonglong>(data.value), 4, 16, QChar(u'0'))
                           .toUpper());
      break;
    case NameFault::kHtpasswdComment:
      fault = QCoreApplication::translate(
          "lintaro::ErrorDisplay",
          "начинается с «#», и в списке htpasswd его строка станет комментарием");
      break;
    case NameFault::kTooLongForCard:
      fault = QCoreApplication::translate(
          "lintaro::ErrorDisplay", "не помещается на карточке даже в две строки шрифтом 7 пт");
      break;
  }
  // One arg() call for the name and the fault, so that a "%2" in the name stays as it is.
  return QCoreApplication::translate("lintaro::ErrorDisplay", "Строка %1: имя \"%2\" %3")
      .arg(QString::number(data.line), name, fault);
}

// "File "FILE", line N: ..." with an import file's fault in the catalogue's words; the
// header cells and the hash function's name as the file has them.
QString ImportFileMessage(const ErrorData& data) {
  const auto quoted = [](const std::string& text) {
    return QLatin1Char('"') + QString::fromStdString(text) + QLatin1Char('"');
  };
  // The missing column in words, or the header asked for, and the header cells there are.
  const auto column = [&](QString missing) {
    if (!data.text.empty())
      missing = QCoreApplication::translate("lintaro::ErrorDisplay", "нет столбца %1")
                    .arg(quoted(data.text));
    if (data.columns.empty())
      return missing +
             QCoreApplication::translate("lintaro::ErrorDisplay", " (в нём нет строки заголовков)");
    QStringList names;
    for (const std::string& name : data.columns) names << quoted(name);
    return QCoreApplication::translate("lintaro::ErrorDisplay", "%1; его столбцы: %2")
        .arg(missing, names.join(QLatin1String(", ")));
  };
  QString fault;
  switch (data.importFault) {
    case ImportFault::kNoPasswordColumn:
      fault = column(QCoreApplication::translate("lintaro::ErrorDisplay", "нет столбца пароля"));
      break;
    case ImportFault::kNoLoginColumn:
      fault = column(QCoreApplication::translate("lintaro::ErrorDisplay", "нет столбца логина"));
      break;
    case ImportFault::kNoNameColumn:
      fault = column(QCoreApplication::translate("lintaro::ErrorDisplay", "нет столбца имени"));
      break;
    case ImportFault::kUnclosedQuote:
      fault = QCoreApplication::translate(
          "lintaro::ErrorDisplay", "здесь начинается ячейка в кавычках, которая нигде не закрыта");
      break;
    case ImportFault::kHashFunction:
      fault = QCoreApplication::translate(
                  "lintaro::ErrorDisplay",
                  "указана функция хеширования %1, и пароль здесь прочтут как хеш")
                  .arg(quoted(data.text));
      break;
    case ImportFault::kNoLogin:
      fault = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "нет ни пароля, ни логина, которому его дать");
      break;
    case ImportFault::kRowPastHeader:
      fault = QCoreApplication::translate(
                  "lintaro::ErrorDisplay",
                  "в строке больше ячеек, чем в заголовке, и столбец %1 не добавить после них")
                  .arg(quoted(data.text));
      break;
  }
  // One arg() call for the file and the fault, so that a "%2" in the name stays as it is.
  const QString file = QString::fromStdString(data.file.string());
  if (data.line == 0)
    return QCoreApplication::translate("lintaro::ErrorDisplay", "Файл \"%1\": %2").arg(file, fault);
  return QCoreApplication::translate("lintaro::ErrorDisplay", "Файл \"%1\", строка %2: %3")
      .arg(file, QString::number(data.line), fault);
}

// The window's one place for the core's errors, in the catalogue's words; none for a
// cancelled run.
std::optional<std::string> WindowWords(const Error& error) {
  const ErrorData& data = error.data();
  QString words;
  switch (error.category()) {
    case ErrorCategory::kCancelled:
      return std::nullopt;
    case ErrorCategory::kLengthAboveLimit:
      words = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "Длина пароля не может превышать %1 символов")
                  .arg(data.limit);
      break;
    case ErrorCategory::kWriteFile:
      words = FileMessage(data, SystemWords(data.error));
      break;
    case ErrorCategory::kNotRegularFile:
      words = FileMessage(
          data, QCoreApplication::translate("lintaro::ErrorDisplay", "это %1, а не обычный файл")
                    .arg(QCoreApplication::translate(kContext, KindWords(data.kind))));
      break;
    case ErrorCategory::kTemporaryNames:
      words = (data.error == ENAMETOOLONG
                   ? QCoreApplication::translate(
                         "lintaro::ErrorDisplay",
                         "Не удалось защитить временный файл для \"%1\": его имя слишком длинное")
                   : QCoreApplication::translate("lintaro::ErrorDisplay",
                                                 "Не удалось защитить временный файл для \"%1\": "
                                                 "одновременно записывается слишком много списков"))
                  .arg(QString::fromStdString(data.file.string()));
      break;
    case ErrorCategory::kSecureSource:
      words = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "Системный источник случайных чисел недоступен: %1")
                  .arg(SystemWords(data.error));
      break;
    case ErrorCategory::kLibsodium:
      words = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "Не удалось инициализировать libsodium");
      break;
    case ErrorCategory::kTooShortForCapital:
      words = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "Пароль с заглавной буквой должен быть не короче %1 "
                                          "символов")
                  .arg(data.limit);
      break;
    case ErrorCategory::kUserName:
      words = UserNameMessage(data);
      break;
    case ErrorCategory::kReadFile:
      words = ReadMessage(data, SystemWords(data.error));
      break;
    case ErrorCategory::kNamesTooLarge:
      words = ReadMessage(
          data, QCoreApplication::translate("lintaro::ErrorDisplay", "список имён больше %1 МиБ")
                    .arg(data.limit >> 20));
      break;
    case ErrorCategory::kAvoidLeavesTooFew:
      // Cut, not rounded, as the companion words it: below half never reads as 50.00.
      words = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "Список слов оставляет лишь %1% паролей длины %2; "
                                          "должна остаться хотя бы половина")
                  .arg(QString::number(std::floor(data.share * 10000) / 100, 'f', 2))
                  .arg(data.value);
      break;
    case ErrorCategory::kLdapBase:
      words = QCoreApplication::translate(
                  "lintaro::ErrorDisplay",
                  "База LDAP \"%1\" не является различающимся именем (DN) в записи RFC 4514")
                  .arg(QString::fromStdString(data.text));
      break;
    case ErrorCategory::kHashing:
      words = QCoreApplication::translate("lintaro::ErrorDisplay",
                                          "Не удалось вычислить хеш пароля: %1")
                  .arg(SystemWords(data.error));
      break;
    case ErrorCategory::kImportFile:
      words = ImportFileMessage(data);
      break;
    case ErrorCategory::kBelowPolicyLength:
      words = QCoreApplication::translate(
                  "lintaro::ErrorDisplay",
                  "Политика входа \"%1\" требует пароль не короче %2 символов, а не %3")
                  .arg(QString::fromStdString(data.text), QString::number(data.limit),
                       QString::number(data.value));
      break;
    // The main window's conversion message stands in English, as it always has.
    case ErrorCategory::kNotANumber:
      return error.what();
    // Only the companion meets these: its length, group and strength options, its count of
    // names and its own lists of words; the window's fields cannot go out of their bounds.
    case ErrorCategory::kNoLetters:
    case ErrorCategory::kGroupBelowOne:
    case ErrorCategory::kBitsBelowOne:
    case ErrorCategory::kBitsOutOfReach:
    case ErrorCategory::kTooManyNames:
    case ErrorCategory::kAvoidWord:
      return error.what();
  }
  return words.toStdString();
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
  } catch (const Error& error) {
    return WindowWords(error);
  } catch (const std::exception& error) {
    // The window's own failures (the sheet's) come worded from the catalogue.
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
