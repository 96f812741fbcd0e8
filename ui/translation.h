// The windows' language: Russian, the source of their texts, or the catalogue the locale asks for.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace lintaro {

// Russian for the C and POSIX locales and for a list of preferred languages that names
// Russian before English; English for every other list.
QLocale::Language InterfaceLanguage(const QStringList& uiLanguages);

// The folder the catalogues are in, for a program in `programFolder`: installed, beside
// its bin folder; in the build folder, at the same place relative to the program.
QString CatalogueFolder(const QString& programFolder);

// Installs the catalogue for the system locale's interface language, once, before any
// window is made. False when that catalogue is missing: the windows then stay Russian.
bool InstallInterfaceLanguage(QCoreApplication& app, const QString& programFolder);

// The locale of the language the windows speak, for the numbers they show.
QLocale InterfaceLocale();

}  // namespace lintaro
