// Shared pieces of the sheet suites: list files, the PDF's text and pages as
// poppler-utils read them, and the test support's files and small disks by Qt's names.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "generation/generation_run.h"
#include "sheet/password_sheet.h"
#include "test_support.h"

namespace lintaro::test {

// Writes `lines` as the window writes its list: CRLF after each.
inline bool WriteList(const QString& path, const QStringList& lines) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  for (const QString& line : lines) file.write(line.toUtf8() + "\r\n");
  return file.flush();
}

// A reproducible list of `count` passwords of `length` letters, made by the core.
inline void WriteGeneratedList(const QString& path, int count, int length) {
  GenerationOptions options;
  options.target = std::filesystem::path(QFile::encodeName(path).toStdString());
  options.seed = 11;
  GeneratePasswordFile({count, length}, options);
}

inline QStringList ReadLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Runs a poppler tool; its standard output, or a text starting "error:" that says why not.
inline QString RunPoppler(const QString& tool, const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty())
    return QStringLiteral("error: %1 not found (Debian's poppler-utils has it)").arg(tool);
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    return QStringLiteral("error: %1 failed: %2")
        .arg(tool, QString::fromUtf8(process.readAllStandardError()));
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF's text in the order it was drawn, one text a line, page by page
// (pages 1 to `last`; 0 for all of them).
inline QString PdfText(const QString& pdf, int first = 1, int last = 0) {
  QStringList arguments{QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                        QStringLiteral("-f"), QString::number(first)};
  if (last > 0) arguments << QStringLiteral("-l") << QString::number(last);
  return RunPoppler(QStringLiteral("pdftotext"), arguments << pdf << QStringLiteral("-"));
}

// The number of pages pdfinfo reads in the file; -1 when it reads none.
inline int PdfPages(const QString& pdf) {
  const auto match =
      QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
          .match(RunPoppler(QStringLiteral("pdfinfo"), {pdf}));
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The path as the system takes it.
inline std::filesystem::path LocalPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

inline unsigned Mode(const QString& path) { return fixture::Mode(LocalPath(path)); }

using fixture::Tmpfs;

struct Run {
  int status = -1;
  QByteArray out;
  QByteArray err;
};

using Environment = QList<QPair<QString, QString>>;  // an empty value unsets the variable

#ifdef LINTARO_SHEET_PROGRAM
// Runs the sheet program in a pinned C.UTF-8 locale changed by `environment`.
inline Run RunSheet(const QStringList& arguments, const QByteArray& input,
                    const Environment& environment = {}) {
  QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LC_ALL", "LC_PAPER", "LC_MESSAGES", "LANGUAGE", "QT_QPA_PLATFORM"})
    variables.remove(QString::fromLatin1(name));
  variables.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  for (const auto& [name, value] : environment) {
    if (value.isEmpty())
      variables.remove(name);
    else
      variables.insert(name, value);
  }
  QProcess process;
  process.setProcessEnvironment(variables);
  process.start(QStringLiteral(LINTARO_SHEET_PROGRAM), arguments);
  process.write(input);
  process.closeWriteChannel();
  Run run;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.status = process.exitCode();
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

#endif

// The cards as the sheet program reads them: "NAME\0PASSWORD\0" each.
inline QByteArray Records(const QList<Card>& cards) {
  QByteArray bytes;
  for (const Card& card : cards) bytes += card.name.toUtf8() + '\0' + card.password.toUtf8() + '\0';
  return bytes;
}

// The cards as the sheet program reads them with --logins: "NAME\0LOGIN\0PASSWORD\0" each.
inline QByteArray RecordsWithLogins(const QList<Card>& cards) {
  QByteArray bytes;
  for (const Card& card : cards)
    bytes += card.name.toUtf8() + '\0' + card.login.toUtf8() + '\0' + card.password.toUtf8() + '\0';
  return bytes;
}

inline bool Save(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace lintaro::test
