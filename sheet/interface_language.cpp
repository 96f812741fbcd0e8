// The language rule shared by the windows and the sheet.
#include "sheet/interface_language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <algorithm>
#include <memory>
#include <optional>

namespace lintaro {

namespace {

// The language part of a locale name or language tag: "ru" of "ru_RU.UTF-8@latin" or "ru-RU".
QString LanguageCode(const QString& name) {
  qsizetype end = 0;
  while (end < name.size() && !QStringView(u"_-.@").contains(name.at(end))) ++end;
  return name.left(end);
}

std::optional<QLocale::Language> RussianOrEnglish(const QString& code) {
  switch (QLocale::codeToLanguage(code)) {
    case QLocale::Russian:
      return QLocale::Russian;
    case QLocale::English:
      return QLocale::English;
    default:
      return std::nullopt;
  }
}

constexpr char kContext[] = "lintaro::PasswordSheet";
constexpr char kCatalogueObject[] = "lintaro-sheet-catalogue";
const QString kCatalogue = QStringLiteral(":/lintaro/sheet/translations/lintaro_sheet_en.qm");

const QTranslator& EnglishCatalogue() {
  static const auto catalogue = [] {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(kCatalogue)) qWarning("lintaro: the sheet's catalogue is missing");
    return translator;
  }();
  return *catalogue;
}

}  // namespace

LocaleEnvironment LocaleEnvironment::OfProcess() {
  return {qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
          qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG")};
}

QLocale::Language MessageLanguage(const LocaleEnvironment& environment,
                                  QLocale::Language untranslated) {
  QString locale = environment.lcAll;
  if (locale.isEmpty()) locale = environment.lcMessages;
  if (locale.isEmpty()) locale = environment.lang;
  // As the C library has it: in the C or POSIX locale a program's messages are as it is
  // written, whatever LANGUAGE asks for. C.UTF-8 is another locale, which LANGUAGE overrides.
  const bool plainC =
      locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX");
  if (!plainC)
    for (const QString& entry : environment.language.split(u':', Qt::SkipEmptyParts))
      if (const auto language = RussianOrEnglish(LanguageCode(entry))) return *language;
  const QString code = LanguageCode(locale);
  if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
    return untranslated;
  return RussianOrEnglish(code).value_or(QLocale::English);
}

QLocale::Language InterfaceLanguage(const LocaleEnvironment& environment) {
  // The windows are written in Russian: the C locale is what a bare system runs with, and
  // it keeps the window as it always was.
  return MessageLanguage(environment, QLocale::Russian);
}

QLocale::Language CompanionSheetLanguage() {
  // The companion's messages are written in English.
  return MessageLanguage(LocaleEnvironment::OfProcess(), QLocale::English);
}

bool InstallSheetCatalogue(QCoreApplication& app, QLocale::Language language) {
  auto* installed =
      app.findChild<QTranslator*>(QLatin1String(kCatalogueObject), Qt::FindDirectChildrenOnly);
  if (language != QLocale::English) {
    if (installed) {
      QCoreApplication::removeTranslator(installed);
      delete installed;
    }
    return true;
  }
  if (installed) return true;
  auto catalogue = std::make_unique<QTranslator>();
  catalogue->setObjectName(QLatin1String(kCatalogueObject));
  if (!catalogue->load(kCatalogue) || !QCoreApplication::installTranslator(catalogue.get()))
    return false;
  catalogue.release()->setParent(&app);
  return true;
}

QString SheetText(QLocale::Language language, const char* source, qint64 count) {
  QString text;
  if (language == QLocale::English) {
    const int form = count < 0 ? -1 : static_cast<int>(std::min<qint64>(count, 1000000));
    text = EnglishCatalogue().translate(kContext, source, nullptr, form);
  }
  if (text.isEmpty()) text = QString::fromUtf8(source);
  if (count >= 0) text.replace(QStringLiteral("%n"), QLocale(language).toString(count));
  return text;
}

}  // namespace lintaro
