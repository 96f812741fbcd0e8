// The text of a card's QR code: a template with the card's user and password filled in.
#pragma once

#include <string>
#include <string_view>

namespace lintaro {

// How the values are written into a template.
enum class QrEscaping {
  kPercent,    // a URI (the template starts with a scheme and ':'): RFC 3986 percent-encoding
  kBackslash,  // a Wi-Fi network ("WIFI:..."): \ ; , : and " escaped with a backslash
  kNone,       // any other text: the values as they are
};

QrEscaping QrEscapingOf(std::string_view tmpl);

// Throws std::invalid_argument, the reason in English, for a template that is not UTF-8 or
// that names a placeholder other than {user} and {password} (a misspelt one would leave the
// password out of every code).
void CheckQrTemplate(std::string_view tmpl);

// `tmpl` with each {user} and {password} replaced by `user` and `password` (UTF-8), escaped
// as QrEscapingOf(tmpl) says. Throws as CheckQrTemplate.
std::string FillQrTemplate(std::string_view tmpl, std::string_view user, std::string_view password);

}  // namespace lintaro
