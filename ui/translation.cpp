// Choosing the windows' language and installing its catalogues, the windows' and Qt's.
#include "translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <optional>

namespace lintaro {

namespace {

constexpr char kCatalogueObject[] = "lintaro-catalogue";
constexpr char kQtCatalogueObject[] = "qt-catalogue";

// Set once at start-up, on the GUI thread, before any window reads it.
QLocale::Language g_interface = QLocale::Russian;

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

// Qt's own texts (its dialogs, the print preview's tool bar) in the windows' language, from
// the catalogues Qt is installed with; English is the language they are written in.
void InstallQtCatalogue(QCoreApplication& app, QLocale::Language language) {
  if (auto* installed = app.findChild<QTranslator*>(QLatin1String(kQtCatalogueObject),
                                                    Qt::FindDirectChildrenOnly)) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  if (language == QLocale::English) return;
  auto catalogue = std::make_unique<QTranslator>();
  catalogue->setObjectName(QLatin1String(kQtCatalogueObject));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QString name = QStringLiteral("qtbase_") + QLocale::languageToCode(language);
  if (!catalogue->load(name, folder) || !QCoreApplication::installTranslator(catalogue.get())) {
    qWarning("lintaro: no catalogue %s in %s; Qt's own dialogs stay in English", qPrintable(name),
             qPrintable(QDir::toNativeSeparators(folder)));
    return;
  }
  catalogue.release()->setParent(&app);
}

}  // namespace

LocaleEnvironment LocaleEnvironment::OfProcess() {
  return {qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
          qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG")};
}

QLocale::Language InterfaceLanguage(const LocaleEnvironment& environment) {
  for (const QString& entry : environment.language.split(u':', Qt::SkipEmptyParts))
    if (const auto language = RussianOrEnglish(LanguageCode(entry))) return *language;
  QString locale = environment.lcAll;
  if (locale.isEmpty()) locale = environment.lcMessages;
  if (locale.isEmpty()) locale = environment.lang;
  const QString code = LanguageCode(locale);
  // The C locale is what a bare system runs with; it keeps the window as it always was.
  if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
    return QLocale::Russian;
  return RussianOrEnglish(code).value_or(QLocale::English);
}

QString CatalogueFolder(const QString& programFolder) {
  return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(LINTARO_CATALOGUE_PATH)));
}

bool InstallInterfaceLanguage(QCoreApplication& app, const QString& programFolder) {
  const QLocale::Language language = InterfaceLanguage(LocaleEnvironment::OfProcess());
  InstallQtCatalogue(app, language);
  auto* installed =
      app.findChild<QTranslator*>(QLatin1String(kCatalogueObject), Qt::FindDirectChildrenOnly);
  if (installed && g_interface == language) return true;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    installed->deleteLater();
  }
  g_interface = QLocale::Russian;
  if (language == QLocale::Russian) return true;

  auto catalogue = std::make_unique<QTranslator>();
  catalogue->setObjectName(QLatin1String(kCatalogueObject));
  const QString folder = CatalogueFolder(programFolder);
  const QString name = QStringLiteral("lintaro_") + QLocale::languageToCode(language);
  if (!catalogue->load(name, folder) || !QCoreApplication::installTranslator(catalogue.get())) {
    qWarning("lintaro: no catalogue %s in %s; the windows stay in Russian", qPrintable(name),
             qPrintable(QDir::toNativeSeparators(folder)));
    return false;
  }
  catalogue.release()->setParent(&app);
  g_interface = language;
  return true;
}

QLocale InterfaceLocale() { return QLocale(g_interface); }

}  // namespace lintaro
