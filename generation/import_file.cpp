/*
 * Reads a CSV of accounts, finds its password, login and name columns, and writes the same bytes
 * back with passwords in the rows that lacked one. The constructor does the reading: it takes the
 * separator from the header line, cuts the text into records, finds the columns and then checks
 * each row. Cells are byte offsets into the kept text rather than copies, so that text must not
 * change afterwards. Filled then goes through the rows in file order, takes the next password for
 * each row to fill, and copies whatever lies between its edits unchanged.
 */
#include "generation/import_file.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

#include "generation/user_list.h"

namespace lintaro {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsCellBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimmedAscii(std::string_view text) {
  while (!text.empty() && IsCellBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsCellBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Header names as each system's template writes them, compared without ASCII case.
std::string Lowered(std::string_view text) {
  std::string lowered(TrimmedAscii(text));
  // Only ASCII letters change; the bytes of other UTF-8 letters must match exactly.
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

// Google Workspace, Microsoft Entra ID, Moodle and Canvas, in their templates' own words.
constexpr std::array<std::string_view, 3> kPasswordHeaders = {
    "password", "password [required]", "initial password [passwordprofile] required"};
// These tables are compared with Lowered text, so their entries must be lower case. FindColumns
// also tells systems apart by position: entry 1 here and entry 2 of the password headers mean
// Entra, entry 0 here and entry 1 there mean Google. A reordering must change it too.
constexpr std::array<std::string_view, 4> kLoginHeaders = {
    "email address [required]", "user name [userprincipalname] required", "username", "login_id"};
constexpr std::array<std::string_view, 3> kFirstNameHeaders = {"first name [required]", "firstname",
                                                               "first_name"};
constexpr std::array<std::string_view, 3> kLastNameHeaders = {"last name [required]", "lastname",
                                                              "last_name"};
constexpr std::array<std::string_view, 2> kWholeNameHeaders = {"name [displayname] required",
                                                               "full_name"};
// Google's hash function, and Canvas's hashed password, which its import takes instead.
constexpr std::array<std::string_view, 2> kHashHeaders = {"password hash function [upload only]",
                                                          "ssha_password"};

// Google's mark for a password to be changed, as its template writes it.
constexpr std::string_view kMustChangeHeader = "Change Password at Next Sign-In";

// The line that opens Entra's template, before its header.
bool IsVersionLine(std::string_view line) {
  if (line.starts_with('"')) line.remove_prefix(1);
  // Eight is the length of "version:"; a shorter line yields a shorter text and does not match.
  return Lowered(line.substr(0, 8)) == "version:";
}

// The separator that the header line holds most of outside quotes; a comma where none.
char SeparatorOf(std::string_view line) {
  // The counts stand in the order of kSeparators, and max_element returns the first of equals, so
  // a tie goes to the comma, then the semicolon. For "a;b;c,d" the counts are 1, 2 and 0, which
  // gives the semicolon. A doubled quote flips `quoted` twice and so changes nothing.
  std::array<std::size_t, 3> counts{};
  constexpr std::string_view kSeparators = ",;\t";
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (const std::size_t at = kSeparators.find(c); at != std::string_view::npos) ++counts[at];
  }
  const auto most = std::max_element(counts.begin(), counts.end());
  return *most == 0 ? ',' : kSeparators[static_cast<std::size_t>(most - counts.begin())];
}

// Returns the line without its LF or CRLF; a last line without an end runs to the end of the text.
// Quotes are not regarded here, unlike in Records.
std::string_view LineAt(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

[[noreturn]] void Refuse(const std::filesystem::path& file, ImportFault fault, std::size_t line = 0,
                         std::string text = {}, std::vector<std::string> columns = {}) {
  throw Error(ErrorCategory::kImportFile, {.text = std::move(text),
                                           .file = file,
                                           .line = line,
                                           .importFault = fault,
                                           .columns = std::move(columns)});
}

}  // namespace

std::string_view ImportSystemName(ImportSystem system) {
  switch (system) {
    case ImportSystem::kGoogle:
      return "google";
    case ImportSystem::kEntra:
      return "entra";
    case ImportSystem::kMoodle:
      return "moodle";
    case ImportSystem::kCanvas:
      return "canvas";
    case ImportSystem::kNone:
      break;
  }
  return "none";
}

std::string ImportPerson::ShownName() const {
  std::string shown;
  // Empty names are passed over so that they leave no stray space; the login stands in only when
  // all of them are empty.
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (!shown.empty()) shown.push_back(' ');
    shown.append(name);
  }
  return shown.empty() ? login : shown;
}

// Undoes the CSV quoting of one cell: "a""b" in quotes becomes a"b, and "ab"c becomes abc. A cell
// that does not begin with a quote is returned as it stands, inner quotes included.
std::string ImportFile::Value(const Cell& cell) const {
  const std::string_view raw = text().substr(cell.begin, cell.end - cell.begin);
  if (!cell.quoted) return std::string(raw);
  std::string value;
  // The opening quote, then pairs of quotes as one; a closing quote ends the quoted part,
  // and what follows it up to the separator is taken as it stands.
  bool inside = true;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    if (inside && raw[i] == '"') {
      if (i + 1 < raw.size() && raw[i + 1] == '"') {
        value.push_back('"');
        ++i;
      } else {
        inside = false;
      }
      continue;
    }
    value.push_back(raw[i]);
  }
  return value;
}

// Works on the raw bytes without building the value. Blanks alone count as empty, quoted or not,
// so a cell of two spaces in quotes is still one to fill.
bool ImportFile::IsEmpty(const Cell& cell) const {
  std::string_view raw = text().substr(cell.begin, cell.end - cell.begin);
  if (cell.quoted && raw.size() >= 2 && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  return TrimmedAscii(raw).empty();
}

// A row may have fewer cells than the header; its missing cells read as empty.
std::string ImportFile::ValueAt(const Record& record, std::size_t column) const {
  return column < record.cells.size() ? Value(record.cells[column]) : std::string();
}

// Cuts the text into records in one pass, using separator_, which must be set before. Line breaks
// inside quotes belong to their cell but still advance `line`, so a record's line is the place in
// the file where it begins. An empty line becomes a record of one empty cell, while a line end
// that closes the file adds no record.
std::vector<ImportFile::Record> ImportFile::Records(std::size_t start,
                                                    const std::filesystem::path& file) const {
  const std::string_view all = text();
  std::vector<Record> records;
  std::size_t at = start;
  std::size_t line = 1;
  while (at < all.size()) {
    Record record{.line = line};
    // Each turn adds one cell, even an empty one after a separator that ends the line or the text:
    // "a," gives two cells.
    for (;;) {
      Cell cell{.begin = at};
      if (at < all.size() && all[at] == '"') {
        cell.quoted = true;
        for (++at;; ++at) {
          if (at >= all.size()) Refuse(file, ImportFault::kUnclosedQuote, record.line);
          if (all[at] == '\n') ++line;
          if (all[at] != '"') continue;
          // Two quotes are one quote of the value: this step and the loop's own pass both, and the
          // cell stays open.
          if (at + 1 < all.size() && all[at + 1] == '"') {
            ++at;
            continue;
          }
          ++at;
          break;
        }
      }
      // Takes an unquoted cell, or whatever follows a closing quote. A CR ends the cell only
      // before an LF; alone it is part of the value.
      while (at < all.size() && all[at] != separator_ && all[at] != '\n' &&
             !(all[at] == '\r' && at + 1 < all.size() && all[at + 1] == '\n'))
        ++at;
      cell.end = at;
      record.cells.push_back(cell);
      if (at < all.size() && all[at] == separator_) {
        ++at;
        continue;
      }
      break;
    }
    // The end lies before the line break, so that WriteEdited can append cells to the record
    // there.
    record.end = at;
    if (at < all.size()) {
      // The scan above stops at a CR only when an LF follows, so two bytes are passed.
      at += all[at] == '\r' ? 2 : 1;
      ++line;
    }
    records.push_back(std::move(record));
  }
  return records;
}

void ImportFile::FindColumns(const Record& header, const ImportColumnNames& asked,
                             const std::filesystem::path& file) {
  std::vector<std::string> names;
  std::vector<std::string> lowered;
  for (const Cell& cell : header.cells) {
    names.push_back(Value(cell));
    lowered.push_back(Lowered(names.back()));
  }
  // The leftmost header cell that matches wins, whatever the order of the known names.
  const auto find = [&](std::span<const std::string_view> known) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < lowered.size(); ++i)
      if (std::find(known.begin(), known.end(), lowered[i]) != known.end()) return i;
    return std::nullopt;
  };
  const auto column = [&](const std::optional<std::string>& name,
                          std::span<const std::string_view> known,
                          ImportFault fault) -> std::optional<std::size_t> {
    // A column asked for by name replaces the known headers and is refused here when absent; a
    // known one that is absent comes back as nullopt, for the caller to judge.
    if (!name) return find(known);
    const std::string wanted = Lowered(*name);
    const std::array<std::string_view, 1> only{wanted};
    const auto found = find(only);
    if (!found) Refuse(file, fault, 0, *name, names);
    return found;
  };
  const auto password = column(asked.password, kPasswordHeaders, ImportFault::kNoPasswordColumn);
  if (!password) Refuse(file, ImportFault::kNoPasswordColumn, 0, {}, names);
  const auto login = column(asked.login, kLoginHeaders, ImportFault::kNoLoginColumn);
  if (!login) Refuse(file, ImportFault::kNoLoginColumn, 0, {}, names);
  passwordColumn_ = *password;
  loginColumn_ = *login;
  if (asked.name) {
    // The dereference has a value, since `column` throws when a name that was asked for is not
    // found.
    nameColumns_.push_back(*column(asked.name, {}, ImportFault::kNoNameColumn));
  } else if (const auto first = find(kFirstNameHeaders), last = find(kLastNameHeaders);
             first || last) {
    // First name before last name, whatever their order in the file, because ShownName joins them
    // in this order. A whole-name column serves only where neither is present.
    if (first) nameColumns_.push_back(*first);
    if (last) nameColumns_.push_back(*last);
  } else if (const auto whole = find(kWholeNameHeaders)) {
    nameColumns_.push_back(*whole);
  }
  hashColumn_ = find(kHashHeaders);
  // Never the password column, which --password-column could name so: a cell is written once.
  for (std::size_t i = 0; i < lowered.size() && !mustChangeColumn_; ++i)
    if (i != passwordColumn_ && lowered[i] == "change password at next sign-in")
      mustChangeColumn_ = i;

  const auto has = [&](std::string_view name) {
    return std::find(lowered.begin(), lowered.end(), name) != lowered.end();
  };
  // The first match decides, so a header with both "login_id" and "username" counts as Canvas. An
  // Entra version line, recorded by the constructor, outranks the header's words. Where nothing
  // matches, system_ stays as it was. Filled depends on the outcome, as it marks passwords only in
  // a Google file.
  if (system_ == ImportSystem::kEntra || has(kPasswordHeaders[2]) || has(kLoginHeaders[1])) {
    system_ = ImportSystem::kEntra;
  } else if (has(kPasswordHeaders[1]) || has(kLoginHeaders[0]) || has(kHashHeaders[0])) {
    system_ = ImportSystem::kGoogle;
  } else if (has("login_id")) {
    system_ = ImportSystem::kCanvas;
  } else if (has("username")) {
    system_ = ImportSystem::kMoodle;
  }
}

ImportFile::ImportFile(std::string_view content, const std::filesystem::path& file,
                       const ImportColumnNames& columns)
    : content_(content.begin(), content.end()), file_(file) {
  // The byte order mark is skipped for reading only; it stays in the content, and Filled copies it
  // out.
  const std::size_t start = content.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  std::size_t headerAt = start;
  const bool versionLine = start < content.size() && IsVersionLine(LineAt(content, start));
  if (versionLine) {
    const std::size_t end = content.find('\n', start);
    headerAt = end == std::string_view::npos ? content.size() : end + 1;
  }
  // Catches an empty file and one that ends with its version line, before a header is looked for.
  if (headerAt >= content.size()) Refuse(file, ImportFault::kNoPasswordColumn);
  separator_ = SeparatorOf(LineAt(content, headerAt));
  if (versionLine) system_ = ImportSystem::kEntra;
  // Starts at the version line, if there is one, rather than at the header, so that line numbers
  // agree with the file; the header is then record 1 instead of 0.
  const std::vector<Record> records = Records(start, file);
  const std::size_t headerIndex = versionLine ? 1 : 0;
  header_ = records.at(headerIndex);
  FindColumns(header_, columns, file);

  // The folded login and the line it was first given on.
  std::unordered_map<std::string, std::size_t> logins;
  for (std::size_t r = headerIndex + 1; r < records.size(); ++r) {
    const Record& record = records[r];
    // Blank rows enter neither list, so they are written back as they are and get no added column.
    if (std::all_of(record.cells.begin(), record.cells.end(),
                    [&](const Cell& cell) { return IsEmpty(cell); }))
      continue;
    ImportPerson person{.line = record.line};
    // Names are checked on rows that already have a password too, so one bad name there also stops
    // the import.
    person.login =
        CheckedUserName(ValueAt(record, loginColumn_), record.line, UserListFormat::kCsv);
    for (const std::size_t column : nameColumns_)
      person.names.emplace_back(
          CheckedUserName(ValueAt(record, column), record.line, UserListFormat::kCsv));
    if (!person.login.empty()) {
      const auto [first, isNew] = logins.try_emplace(FoldedUserName(person.login), record.line);
      if (!isNew)
        throw Error(ErrorCategory::kUserName, {.text = person.login,
                                               .line = record.line,
                                               .firstLine = first->second,
                                               .fault = NameFault::kTwice});
    }
    // A filled row keeps its password but stays in rows_, because an added column must reach it
    // too. It skips the two checks below, so it may name a hash function or lack a login.
    if (passwordColumn_ < record.cells.size() && !IsEmpty(record.cells[passwordColumn_])) {
      ++filledBefore_;
      rows_.push_back({record, false});
      continue;
    }
    if (hashColumn_) {
      const std::string hash(TrimmedAscii(ValueAt(record, *hashColumn_)));
      if (!hash.empty()) Refuse(file, ImportFault::kHashFunction, record.line, hash);
    }
    if (person.login.empty()) Refuse(file, ImportFault::kNoLogin, record.line);
    // Both lists grow together: the nth row marked true belongs to the nth person in toFill_, and
    // Filled hands out passwords by that order.
    rows_.push_back({record, true});
    toFill_.push_back(std::move(person));
  }
}

// An added column takes the index after the header's last cell. With a header of 3 cells that is
// index 3, which a row of 4 cells already uses, so its cell would be overwritten. A column the
// file already has needs no such check.
void ImportFile::CheckMarkable() const {
  if (mustChangeColumn_) return;
  for (const Row& row : rows_)
    if (row.record.cells.size() > header_.cells.size())
      Refuse(file_, ImportFault::kRowPastHeader, row.record.line, std::string(kMustChangeHeader));
}

// Writes the source from `copied` on, with the edits put in place of their cells. `copied` only
// moves forward, so records must come in file order and edits by rising column. It stops after the
// last edit; the rest of the record is left for the next call or for Filled's final copy.
void ImportFile::WriteEdited(SecretBytes& out, std::size_t& copied, const Record& record,
                             std::span<const Edit> edits) const {
  const std::string_view all = text();
  const auto copyUpTo = [&](std::size_t end) {
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(copied),
               all.begin() + static_cast<std::ptrdiff_t>(end));
    copied = end;
  };
  std::size_t cells = record.cells.size();
  for (const Edit& edit : edits) {
    bool quoted =
        edit.text.find_first_of(std::string{separator_, '"', '\r', '\n'}) != std::string_view::npos;
    if (edit.column < record.cells.size()) {
      const Cell& cell = record.cells[edit.column];
      copyUpTo(cell.begin);
      // Jumps over the old cell, so that its bytes are not copied by the next step.
      copied = cell.end;
      quoted = quoted || cell.quoted;
    } else {
      copyUpTo(record.end);
      // Fills up a short record: with 2 cells and an edit for column 3, two separators go out
      // before the text. Updating `cells` lets a second edit past the end add only the separators
      // still lacking.
      out.insert(out.end(), edit.column + 1 - cells, separator_);
      cells = edit.column + 1;
    }
    if (quoted) out.push_back('"');
    for (const char c : edit.text) {
      // A quote inside the text is doubled; such a text is always quoted, as the search above
      // looks for it.
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    if (quoted) out.push_back('"');
  }
}

// Returns the whole file with one password for each row to fill, in the order of toFill_. All
// checks come before the first byte is written, so a refusal leaves no partial result.
SecretBytes ImportFile::Filled(std::span<const std::string_view> passwords, bool mustChange) const {
  if (passwords.size() != toFill_.size())
    throw std::invalid_argument("one password for each row to fill");
  if (mustChange && system_ != ImportSystem::kGoogle)
    throw std::invalid_argument("only a Google file marks a password to be changed");
  if (mustChange) CheckMarkable();
  for (const std::string_view password : passwords)
    if (password.empty() ||
        std::string_view("=+-@").find(password.front()) != std::string_view::npos)
      throw std::invalid_argument("a password a spreadsheet would read as a formula");
  const std::string_view all = text();
  // The column added after the header's last cell, where the file has none.
  const bool addColumn = mustChange && !mustChangeColumn_;
  // The index of the existing mark column, or the one after the header's last cell when it is to
  // be added.
  const std::size_t markColumn = mustChangeColumn_.value_or(header_.cells.size());
  SecretBytes out;
  // An estimate of the final size: 1000 bytes with 10 rows to fill of 20 and an added column
  // reserve 1000 + 400 + 160. Longer passwords only make the buffer grow.
  out.reserve(all.size() + toFill_.size() * 40 + (addColumn ? rows_.size() * 6 + 40 : 0));
  std::size_t copied = 0;
  if (addColumn) {
    const Edit added{markColumn, kMustChangeHeader};
    // The header goes first because it precedes the rows, and WriteEdited cannot go back.
    WriteEdited(out, copied, header_, {&added, 1});
  }
  std::size_t next = 0;
  for (const Row& row : rows_) {
    std::array<Edit, 2> edits{};
    std::size_t count = 0;
    if (row.toFill) edits[count++] = {passwordColumn_, passwords[next++]};
    // An added column gives rows already filled an empty cell, so that they line up with the
    // header. Where the column was there before, their own mark is left alone.
    if (mustChange && (row.toFill || addColumn))
      edits[count++] = {markColumn, row.toFill ? std::string_view("TRUE") : std::string_view()};
    // WriteEdited needs rising columns, and the mark column may stand before the password.
    if (count == 2 && edits[1].column < edits[0].column) std::swap(edits[0], edits[1]);
    WriteEdited(out, copied, row.record, std::span(edits).first(count));
  }
  // Copies what follows the last edit, including the final line end; without edits this is the
  // whole file.
  out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(copied), all.end());
  return out;
}

}  // namespace lintaro
