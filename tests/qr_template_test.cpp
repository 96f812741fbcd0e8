#include "generation/qr_template.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lintaro {
namespace {

struct FillCase {
  const char* tmpl;
  const char* user;
  const char* password;
  const char* filled;
};

class QrTemplateFill : public testing::TestWithParam<FillCase> {};

TEST_P(QrTemplateFill, EscapesTheValuesAsTheTemplateKindReadsThem) {
  const FillCase& c = GetParam();
  EXPECT_EQ(FillQrTemplate(c.tmpl, c.user, c.password), c.filled);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, QrTemplateFill,
    testing::Values(
        // Unreserved characters stay, every other byte of UTF-8 is %XX.
        FillCase{"https://x.example/login?u={user}&p={password}", "Jürgen Müller", "Osi7vo%nep",
                 "https://x.example/login?u=J%C3%BCrgen%20M%C3%BCller&p=Osi7vo%25nep"},
        FillCase{"otpauth+x.y-z:{user}", "a-b.c_d~e/f?g#h&i=j+k,l", "",
                 "otpauth+x.y-z:a-b.c_d~e%2Ff%3Fg%23h%26i%3Dj%2Bk%2Cl"},
        FillCase{"mailto:{user}", "Иван", "", "mailto:%D0%98%D0%B2%D0%B0%D0%BD"},
        // Wi-Fi: the five special characters after a backslash, the rest as it is.
        FillCase{"WIFI:T:WPA;S:{user};P:{password};;", "Lab; \"A\",B:C\\", "Osi-vo.nep",
                 "WIFI:T:WPA;S:Lab\\; \\\"A\\\"\\,B\\:C\\\\;P:Osi-vo.nep;;"},
        FillCase{"wifi:S:{user};", "Иван:1", "", "wifi:S:Иван\\:1;"},
        // Not a scheme: no ':' after letters only, or a first character that is no letter.
        FillCase{"{user} {password}", "Jürgen Müller", "a%b", "Jürgen Müller a%b"},
        FillCase{"1http:{user}", "a b", "", "1http:a b"},
        FillCase{"user name: {user}", "a b", "", "user name: a b"},
        // Each placeholder as often as it stands; other braces as they are.
        FillCase{"{password}{password} {} {user", "u", "pw", "pwpw {} {user"},
        FillCase{"no placeholder", "u", "pw", "no placeholder"}));

TEST(QrTemplate, RefusesUnknownPlaceholdersAndBytesThatAreNotUtf8) {
  for (const char* tmpl : {"https://x/?p={pasword}", "{User}", "WIFI:S:{ssid};"}) {
    EXPECT_THROW(CheckQrTemplate(tmpl), std::invalid_argument) << tmpl;
    EXPECT_THROW(FillQrTemplate(tmpl, "u", "p"), std::invalid_argument) << tmpl;
  }
  try {
    CheckQrTemplate("https://x/?p={pasword}");
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "the QR template has the placeholder {pasword}; it knows only {user} and "
                 "{password}");
  }
  EXPECT_THROW(CheckQrTemplate("https://x/\xC3"), std::invalid_argument);
  EXPECT_NO_THROW(CheckQrTemplate("https://x/{user}/{password}/{ not one }/{}"));
}

}  // namespace
}  // namespace lintaro
