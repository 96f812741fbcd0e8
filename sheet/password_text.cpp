// A password's letters as the sheet reads them: plain or not, their syllables, the count's noun.
#include <QLocale>
#include <QString>
#include <algorithm>
#include <string_view>

#include "generation/composer.h"
#include "generation/decorations.h"
#include "sheet/password_sheet.h"

namespace lintaro {

namespace {

enum class LetterClass { kVowel, kConsonant, kOther };

LetterClass Classify(QChar c) {
  if (c.unicode() > 0x7F) return LetterClass::kOther;
  const auto letter = static_cast<char>(c.unicode());
  // Entry 0 of each table is never drawn.
  const auto drawn = [letter](const auto& table) {
    return std::find(table.begin() + 1, table.end(), letter) != table.end();
  };
  if (drawn(VowelTable)) return LetterClass::kVowel;
  if (drawn(ConsonantTable)) return LetterClass::kConsonant;
  return LetterClass::kOther;
}

bool IsCapital(QChar c) { return c >= u'A' && c <= u'Z'; }

// A capital counts as its letter.
LetterClass ClassifyAnyCase(QChar c) {
  return Classify(IsCapital(c) ? QChar(c.unicode() - u'A' + u'a') : c);
}

// What besides letters a decorated or grouped password holds: a digit or symbol of the
// decorations, or a group separator (any printable ASCII character but a letter or digit).
bool IsDecoration(QChar c) {
  if (c.unicode() <= u' ' || c.unicode() > u'~') return false;
  const auto ascii = static_cast<char>(c.unicode());
  if (ascii >= '0' && ascii <= '9') return kDecorationDigits.find(ascii) != std::string_view::npos;
  return !(ascii >= 'a' && ascii <= 'z') && !(ascii >= 'A' && ascii <= 'Z');
}

// A syllable starts at each consonant that has a vowel after it; a last
// consonant closes the syllable before it.
void AppendSyllables(QString& out, QStringView letters) {
  for (qsizetype i = 0; i < letters.size(); ++i) {
    if (i > 0 && i + 1 < letters.size() && ClassifyAnyCase(letters[i]) == LetterClass::kConsonant)
      out += u'-';
    out += letters[i];
  }
}

}  // namespace

bool IsPlainPassword(QStringView line) {
  if (line.isEmpty() || line.size() > kPasswordLetters) return false;
  LetterClass previous = LetterClass::kOther;
  for (const QChar c : line) {
    const LetterClass current = Classify(c);
    if (current == LetterClass::kOther || current == previous) return false;
    previous = current;
  }
  return true;
}

QString Syllables(QStringView line) {
  if (IsPlainPassword(line)) {
    QString split;
    AppendSyllables(split, line);
    return split;
  }
  if (line.size() > static_cast<qsizetype>(kMaxDecoratedBytes)) return {};
  // The letters, capitals among them, must alternate across the decorations as in a plain
  // password; a digit, symbol or separator stands apart in its place.
  LetterClass previous = LetterClass::kOther;
  int letters = 0;
  QString aid;
  qsizetype run = 0;
  const auto closeRun = [&](qsizetype end) {
    if (end > run) {
      if (!aid.isEmpty()) aid += u' ';
      AppendSyllables(aid, line.mid(run, end - run));
    }
  };
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    const LetterClass current = ClassifyAnyCase(c);
    if (current != LetterClass::kOther) {
      if (current == previous) return {};
      previous = current;
      ++letters;
      continue;
    }
    if (!IsDecoration(c)) return {};
    closeRun(i);
    if (!aid.isEmpty()) aid += u' ';
    aid += c;
    run = i + 1;
  }
  if (letters == 0 || letters > kPasswordLetters) return {};
  closeRun(line.size());
  return aid;
}

QString PasswordCount(qint64 count) {
  const qint64 tens = count % 100;
  const qint64 units = count % 10;
  const char* noun = "паролей";
  if (units == 1 && tens != 11) {
    noun = "пароль";
  } else if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) {
    noun = "пароля";
  }
  return QLocale(QLocale::Russian).toString(count) + u' ' + QString::fromUtf8(noun);
}

}  // namespace lintaro
