// The windows' language: Russian, the source of their texts, or the catalogue the locale asks for.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace lintaro {

// The variables that choose the language of a program's messages, as the C library reads them.
struct LocaleEnvironment {
  QString language;    // LANGUAGE: languages in order of preference, joined by ':'
  QString lcAll;       // LC_ALL
  QString lcMessages;  // LC_MESSAGES
  QString lang;        // LANG

  static LocaleEnvironment OfProcess();
};

// In the C library's order: the first language of the LANGUAGE list that is Russian or
// English, else the locale (LC_ALL, LC_MESSAGES or LANG, the first one set): Russian for a
// Russian locale and for the C and POSIX locales (also when none is set), English for every
// other. "C" counts only as the locale itself.
QLocale::Language InterfaceLanguage(const LocaleEnvironment& environment);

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
