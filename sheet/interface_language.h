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
// English, unless the locale is C or POSIX (or none is set), else the locale (LC_ALL,
// LC_MESSAGES or LANG, the first one set): Russian for a Russian locale, `untranslated`
// (the language a program is written in) for the C and POSIX locales and C.UTF-8, English
// for every other. "C" counts only as the locale itself.
QLocale::Language MessageLanguage(const LocaleEnvironment& environment,
                                  QLocale::Language untranslated);

// The windows' language: MessageLanguage of programs written in Russian.
QLocale::Language InterfaceLanguage(const LocaleEnvironment& environment);

// The language of the companion's sheet, which this process makes for it: the companion's
// own, MessageLanguage of a program written in English, of this process's environment.
QLocale::Language CompanionSheetLanguage();

// The sheet's words and messages are written in Russian; its English catalogue is built into
// the library. Installs that catalogue for `language` English (for the sheet's messages that
// the program shows, its errors), or removes it for any other. False if it cannot be loaded.
bool InstallSheetCatalogue(QCoreApplication& app, QLocale::Language language);

// The sheet's word `source` in `language` (Russian as written, English from the catalogue,
// whether or not it is installed), with %n replaced by `count` as that language writes it.
QString SheetText(QLocale::Language language, const char* source, qint64 count = -1);

}  // namespace lintaro
