// Choosing and installing the windows' catalogue.
#include "translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>
#include <memory>

namespace lintaro {

namespace {

constexpr char kCatalogueObject[] = "lintaro-catalogue";

// Set once at start-up, on the GUI thread, before any window reads it.
QLocale::Language g_interface = QLocale::Russian;

}  // namespace

QLocale::Language InterfaceLanguage(const QStringList& uiLanguages) {
  for (const QString& tag : uiLanguages) {
    const QString code = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    // The C locale is what a bare system runs with; it keeps the window as it always was.
    if (code == QLatin1String("C") || code == QLatin1String("POSIX")) return QLocale::Russian;
    switch (QLocale::codeToLanguage(code)) {
      case QLocale::Russian:
        return QLocale::Russian;
      case QLocale::English:
        return QLocale::English;
      default:
        break;
    }
  }
  return QLocale::English;
}

QString CatalogueFolder(const QString& programFolder) {
  return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(LINTARO_CATALOGUE_PATH)));
}

bool InstallInterfaceLanguage(QCoreApplication& app, const QString& programFolder) {
  const QLocale::Language language = InterfaceLanguage(QLocale::system().uiLanguages());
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
