// The windows' language: Russian, the source of their texts, or the catalogue the locale asks for.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include "sheet/interface_language.h"

class QCoreApplication;

namespace lintaro {

// The folder the catalogues are in, for a program in `programFolder`: installed, beside
// its bin folder; in the build folder, at the same place relative to the program.
QString CatalogueFolder(const QString& programFolder);

// Installs the catalogue for the environment's interface language, once, before any window
// is made, and Qt's own for its dialogs. False when the windows' catalogue is missing: they
// then stay Russian. Without Qt's, its dialogs stay English.
bool InstallInterfaceLanguage(QCoreApplication& app, const QString& programFolder);

// The locale of the language the windows speak, for the numbers they show.
QLocale InterfaceLocale();

}  // namespace lintaro
