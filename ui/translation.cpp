// Choosing the windows' language and installing its catalogues, the windows' and Qt's.
#include "translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace lintaro {

namespace {

constexpr char kCatalogueObject[] = "lintaro-catalogue";
constexpr char kQtCatalogueObject[] = "qt-catalogue";

// Set once at start-up, on the GUI thread, before any window reads it.
QLocale::Language g_interface = QLocale::Russian;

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

bool InstallWindowCatalogue(QCoreApplication& app, const QString& programFolder) {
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

}  // namespace

QString CatalogueFolder(const QString& programFolder) {
  return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(LINTARO_CATALOGUE_PATH)));
}

bool InstallInterfaceLanguage(QCoreApplication& app, const QString& programFolder) {
  const bool installed = InstallWindowCatalogue(app, programFolder);
  // The sheet's own messages (its errors) follow the windows.
  InstallSheetCatalogue(app, g_interface);
  return installed;
}

QLocale InterfaceLocale() { return QLocale(g_interface); }

}  // namespace lintaro
