// Which language a program's texts take from the locale: the windows' and the sheet's rule.
#pragma once

#include <QLocale>
#include <QString>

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

// The language of a sheet this process makes: InterfaceLanguage of its own environment.
QLocale::Language SheetLanguage();

// The sheet's words and messages are written in Russian; its English catalogue is built into
// the library. Installs that catalogue for `language` English (for the sheet's messages that
// the program shows, its errors), or removes it for any other. False if it cannot be loaded.
bool InstallSheetCatalogue(QCoreApplication& app, QLocale::Language language);

// The sheet's word `source` in `language` (Russian as written, English from the catalogue,
// whether or not it is installed), with %n replaced by `count` as that language writes it.
QString SheetText(QLocale::Language language, const char* source, qint64 count = -1);

}  // namespace lintaro
