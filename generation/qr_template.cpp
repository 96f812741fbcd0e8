#include "generation/qr_template.h"

#include <stdexcept>

#include "generation/utf8.h"

namespace lintaro {

namespace {

constexpr std::string_view kUser = "{user}";
constexpr std::string_view kPassword = "{password}";

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c =
        text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ':'.
bool StartsWithScheme(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

void Append(std::string& out, std::string_view value, QrEscaping escaping) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : value) {
    switch (escaping) {
      case QrEscaping::kPercent:
        if (IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
          out.push_back(c);
        } else {
          const auto byte = static_cast<unsigned char>(c);
          out.push_back('%');
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        }
        break;
      case QrEscaping::kBackslash:
        if (std::string_view("\\;,:\"").find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
        break;
      case QrEscaping::kNone:
        out.push_back(c);
        break;
    }
  }
}

// A word in braces that is no placeholder of ours, if the template has one at `at`.
std::string_view UnknownPlaceholder(std::string_view tmpl, std::size_t at) {
  std::size_t end = at + 1;
  while (end < tmpl.size() && (IsAlpha(tmpl[end]) || IsDigit(tmpl[end]) || tmpl[end] == '_')) ++end;
  if (end == at + 1 || end >= tmpl.size() || tmpl[end] != '}') return {};
  const std::string_view word = tmpl.substr(at, end + 1 - at);
  return word == kUser || word == kPassword ? std::string_view() : word;
}

}  // namespace

QrEscaping QrEscapingOf(std::string_view tmpl) {
  if (StartsWithNoCase(tmpl, "WIFI:")) return QrEscaping::kBackslash;
  return StartsWithScheme(tmpl) ? QrEscaping::kPercent : QrEscaping::kNone;
}

void CheckQrTemplate(std::string_view tmpl) {
  for (std::size_t i = 0; i < tmpl.size();) {
    const auto [c, length] = DecodeUtf8(tmpl.substr(i));
    if (c < 0) throw std::invalid_argument("the QR template is not UTF-8 text");
    if (c == '{') {
      if (const std::string_view word = UnknownPlaceholder(tmpl, i); !word.empty())
        throw std::invalid_argument("the QR template has the placeholder " + std::string(word) +
                                    "; it knows only {user} and {password}");
    }
    i += length;
  }
}

std::string FillQrTemplate(std::string_view tmpl, std::string_view user,
                           std::string_view password) {
  CheckQrTemplate(tmpl);
  const QrEscaping escaping = QrEscapingOf(tmpl);
  std::string out;
  out.reserve(tmpl.size() + user.size() * 3 + password.size() * 3);
  while (!tmpl.empty()) {
    if (tmpl.starts_with(kUser)) {
      Append(out, user, escaping);
      tmpl.remove_prefix(kUser.size());
    } else if (tmpl.starts_with(kPassword)) {
      Append(out, password, escaping);
      tmpl.remove_prefix(kPassword.size());
    } else {
      out.push_back(tmpl.front());
      tmpl.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace lintaro
