// lintaro-sheet: the hand-out sheet of the cards on standard input, as a PDF on standard
// output, for the companion, which has no Qt of its own. Its one line of error is English:
// the companion shows it as its own.
#include <malloc.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QStringDecoder>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "generation/handout_note.h"
#include "generation/qr_template.h"
#include "generation/secret_bytes.h"
#include "sheet/interface_language.h"
#include "sheet/password_sheet.h"

namespace lintaro {
namespace {

struct Request {
  std::optional<QPageSize::PageSizeId> paper;
  std::optional<Strength> strength;
  bool predictable = false;
  std::string qrTemplate;
  // Only the names on standard input, each ended by a NUL byte: the number of the first
  // that a card would not show whole on standard output, 0 when none.
  bool checkNames = false;
  SheetLayout layout = SheetLayout::kCards;
  std::vector<std::string> note;
  // A PDF for each card, each on standard output as its size in decimal and a line end,
  // then its bytes.
  bool split = false;
  // Each card asks for a new password at the first sign-in.
  bool mustChange = false;
  // Each record has the person's login after the name ("NAME\0LOGIN\0PASSWORD\0", and
  // "NAME\0LOGIN\0" with checkNames): a card shows both, a QR code's {user} is the login.
  bool logins = false;
};

[[noreturn]] void Refuse(const std::string& reason) { throw std::invalid_argument(reason); }

std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0)
    return std::nullopt;
  return value;
}

Strength ParseStrength(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma != std::string_view::npos) {
    const auto shannon = Number(text.substr(0, comma));
    const auto worst = Number(text.substr(comma + 1));
    if (shannon && worst) return {*shannon, *worst};
  }
  Refuse("option '--strength' takes two numbers, SHANNON,WORST, not '" + std::string(text) + "'");
}

SheetLayout ParseLayout(std::string_view text) {
  if (text == "cards") return SheetLayout::kCards;
  if (text == "letters") return SheetLayout::kLetters;
  if (text == "receipt") return SheetLayout::kReceipt;
  Refuse("option '--layout' takes cards, letters or receipt, not '" + std::string(text) + "'");
}

QPageSize::PageSizeId ParsePaper(std::string_view text) {
  if (text == "a4") return QPageSize::A4;
  if (text == "letter") return QPageSize::Letter;
  Refuse("option '--paper' takes a4 or letter, not '" + std::string(text) + "'");
}

// "--name VALUE" or "--name=VALUE".
Request ParseArguments(int argc, char** argv) {
  Request request;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    std::optional<std::string_view> value;
    if (const std::size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
    }
    const auto take = [&]() -> std::string_view {
      if (value) return *value;
      if (i + 1 >= argc) Refuse("option '" + std::string(argument) + "' needs a value");
      return argv[++i];
    };
    if (argument == "--paper") {
      request.paper = ParsePaper(take());
    } else if (argument == "--strength") {
      request.strength = ParseStrength(take());
    } else if (argument == "--predictable") {
      if (value) Refuse("option '--predictable' takes no value");
      request.predictable = true;
    } else if (argument == "--check-names") {
      if (value) Refuse("option '--check-names' takes no value");
      request.checkNames = true;
    } else if (argument == "--layout") {
      request.layout = ParseLayout(take());
    } else if (argument == "--note") {
      request.note = SplitNote(take());
    } else if (argument == "--split") {
      if (value) Refuse("option '--split' takes no value");
      request.split = true;
    } else if (argument == "--must-change") {
      if (value) Refuse("option '--must-change' takes no value");
      request.mustChange = true;
    } else if (argument == "--logins") {
      if (value) Refuse("option '--logins' takes no value");
      request.logins = true;
    } else if (argument == "--qr") {
      request.qrTemplate = take();
      CheckQrTemplate(request.qrTemplate);
    } else if (argument.starts_with("-")) {
      Refuse("unknown option '" + std::string(argument) + "'");
    } else {
      Refuse("unexpected argument '" + std::string(argument) + "'");
    }
  }
  return request;
}

// Standard input whole.
SecretBytes ReadInput() {
  SecretBytes bytes;
  SecretBytes block(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      Refuse(std::string("cannot read the cards from standard input: ") + std::strerror(errno));
    }
    bytes.insert(bytes.end(), block.begin(), block.begin() + got);
  }
  return bytes;
}

QString Field(std::string_view bytes, std::size_t card, const char* what) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decoder.hasError())
    Refuse("card " + std::to_string(card) + " on standard input: the " + what +
           " is not UTF-8 text");
  return text;
}

// The field at the start of `input`, taken off with its NUL byte; false where no NUL ends it.
bool TakeField(std::string_view& input, std::string_view& field) {
  const std::size_t end = input.find('\0');
  if (end == std::string_view::npos) return false;
  field = input.substr(0, end);
  input.remove_prefix(end + 1);
  return true;
}

// Record `number` at the start of `input`, taken off it: a name, the login with `logins`, and
// the password with `password`. Where the input ends inside it, refuses with what the
// record is (`record`, "card" or "name") and what `each` record holds.
Card TakeRecord(std::string_view& input, std::size_t number, bool logins, bool password,
                const char* record, const char* each) {
  std::string_view name, login, secret;
  if (!TakeField(input, name) || (logins && !TakeField(input, login)) ||
      (password && !TakeField(input, secret)))
    Refuse(std::string("standard input ends inside ") + record + " " + std::to_string(number) +
           ": " + each);
  Card card;
  card.name = Field(name, number, "name");
  if (logins) card.login = Field(login, number, "login");
  if (password) card.password = Field(secret, number, "password");
  return card;
}

// Records "NAME\0PASSWORD\0" until the end; with `logins`, "NAME\0LOGIN\0PASSWORD\0".
std::vector<Card> ParseCards(std::string_view input, bool logins) {
  std::vector<Card> cards;
  while (!input.empty()) {
    const std::size_t number = cards.size() + 1;
    Card card =
        TakeRecord(input, number, logins, true, "card",
                   logins ? "each card is a name, a login and a password, each ended by a NUL byte"
                          : "each card is a name and a password, each ended by a NUL byte");
    if (card.password.isEmpty())
      Refuse("card " + std::to_string(number) + " on standard input has no password");
    cards.push_back(std::move(card));
  }
  return cards;
}

// Names "NAME\0" until the end, or with `logins` "NAME\0LOGIN\0": each as its card's name
// line shows it.
std::vector<QString> ParseNames(std::string_view input, bool logins) {
  std::vector<QString> names;
  while (!input.empty()) {
    const std::size_t number = names.size() + 1;
    names.push_back(CardNameLine(
        TakeRecord(input, number, logins, false, "name",
                   logins ? "each name is followed by a login, each ended by a NUL byte"
                          : "each name is ended by a NUL byte")));
  }
  return names;
}

// The cards of standard input; its bytes are wiped as they go.
std::vector<Card> ReadCards(bool logins) {
  const SecretBytes input = ReadInput();
  return ParseCards(std::string_view(input.data(), input.size()), logins);
}

// Qt's own warnings (fonts, the platform) are no concern of the companion's user.
void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// The reason on one line, whatever it holds, and starting in lower case as the companion's
// messages do: the sheet library's sentences start with a capital ("The QR code…"), which
// an acronym keeps ("QR code…").
std::string AsMessage(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

constexpr std::string_view kOutOfMemory = "the sheet program ran out of memory\n";

// Where no allocation succeeds, the line says so in words and nothing more is asked of
// memory; also where Qt throws std::bad_alloc through code that cannot pass it on.
[[noreturn]] void EndOutOfMemory() noexcept {
  [[maybe_unused]] const ssize_t written =
      ::write(STDERR_FILENO, kOutOfMemory.data(), kOutOfMemory.size());
  ::_exit(1);
}

std::terminate_handler defaultTerminate = nullptr;

[[noreturn]] void Terminate() noexcept {
  try {
    if (const std::exception_ptr current = std::current_exception())
      std::rethrow_exception(current);
  } catch (const std::bad_alloc&) {
    EndOutOfMemory();
  } catch (...) {
  }
  defaultTerminate();
  std::abort();
}

void WriteOut(QFile& out, const QByteArray& bytes) {
  if (out.write(bytes) != bytes.size())
    Refuse("cannot write to standard output: " + out.errorString().toStdString());
}

// A sheet of each card alone, one after the other, each after its size.
void WriteEachCard(QFile& out, CardSource& cards, const QPageLayout& paper,
                   const SheetOptions& options) {
  cards.Rewind();
  Card card;
  while (cards.Next(card)) {
    CardList one(std::vector<Card>{card});
    QByteArray pdf;
    {
      QBuffer buffer(&pdf);
      buffer.open(QIODevice::WriteOnly);
      WriteSheetPdf(buffer, one, paper, options);
    }
    WriteOut(out, QByteArray::number(pdf.size()) + '\n');
    WriteOut(out, pdf);
    // The PDF carries the password.
    pdf.fill('\0');
  }
  std::fill(card.password.begin(), card.password.end(), QChar());
}

int Run(int argc, char** argv) {
  const Request request = ParseArguments(argc, argv);
  // Qt reads options of its own from the command line; it is given none of ours.
  static int qtArgc = 1;
  static char name[] = "lintaro-sheet";
  static char* qtArgv[] = {name, nullptr};
  const QGuiApplication app(qtArgc, qtArgv);
  // The messages of the sheet library's failures, in English.
  InstallSheetCatalogue(*QCoreApplication::instance(), QLocale::English);

  SheetOptions options;
  options.date = QDate::currentDate();
  options.strength = request.strength;
  options.predictable = request.predictable;
  options.qrTemplate = QString::fromStdString(request.qrTemplate);
  options.language = CompanionSheetLanguage();
  options.layout = request.layout;
  for (const std::string& line : request.note) options.note << QString::fromStdString(line);
  options.mustChange = request.mustChange;
  if (request.checkNames) {
    const SecretBytes input = ReadInput();
    const std::optional<std::size_t> beyond = FirstNameBeyondCards(
        ParseNames(std::string_view(input.data(), input.size()), request.logins), options);
    std::printf("%zu\n", beyond ? *beyond + 1 : 0);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  CardList cards(ReadCards(request.logins));
  QFile out;
  if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
                QFileDevice::DontCloseHandle))
    Refuse("cannot write to standard output: " + out.errorString().toStdString());
  const QPageLayout paper = DefaultSheetLayout(request.paper.value_or(PaperFromEnvironment()));
  if (request.split) {
    WriteEachCard(out, cards, paper, options);
  } else {
    WriteSheetPdf(out, cards, paper, options);
  }
  return 0;
}

}  // namespace
}  // namespace lintaro

int main(int argc, char** argv) {
  // The PDF writer takes and frees buffers of some hundred kilobytes for every page: kept by
  // the allocator rather than mapped and unmapped each time, they cost no page faults.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Before the application is made: no display is needed, whatever the environment says.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(lintaro::DropQtMessages);
  std::set_new_handler(lintaro::EndOutOfMemory);
  lintaro::defaultTerminate = std::set_terminate(lintaro::Terminate);
  try {
    return lintaro::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    lintaro::EndOutOfMemory();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", lintaro::AsMessage(error.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "the sheet could not be made\n");
  }
  return 1;
}
