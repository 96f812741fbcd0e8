// The server list's choices, and the base DN checked before the dialog lets go.
#include "ServerSaveDialog.h"

#include "ui_ServerSaveDialog.h"

#include <array>
#include <stdexcept>

#include "error_display.h"
#include "generation/must_change.h"

namespace lintaro {

namespace {

// In the order of the form's Format items.
constexpr std::array kFormats{UserListFormat::kChpasswd, UserListFormat::kHtpasswd,
                              UserListFormat::kLdif, UserListFormat::kAdLdif};

}  // namespace

ServerSaveDialog::ServerSaveDialog(std::string names, bool mustChange, bool adTakes,
                                   QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TServerSaveDialog>()),
      names_(std::move(names)),
      mustChange_(mustChange),
      adTakes_(adTakes) {
  ui_->setupUi(this);
}

ServerSaveDialog::~ServerSaveDialog() = default;

ServerList ServerSaveDialog::Choice() const {
  ServerList choice;
  choice.format = kFormats.at(static_cast<std::size_t>(ui_->Format->currentIndex()));
  // The items are the methods' own names.
  choice.method = ParseHashMethod(ui_->Method->currentText().toStdString()).value();
  if (IsLdif(choice.format)) choice.ldapBase = ui_->Base->text().toStdString();
  return choice;
}

void ServerSaveDialog::accept() {
  QWidget* refused = ui_->Base;
  try {
    const ServerList choice = Choice();
    if (IsLdif(choice.format)) CheckLdapBase(choice.ldapBase);
    // Before any hashing, and while another format can still be chosen: htpasswd takes no
    // name that starts with '#', chpasswd none with a ':'.
    refused = ui_->Format;
    ParseUserList(names_, choice.format);
    if (mustChange_ && MustChangeMarkOf(choice.format) == MustChangeMark::kRefused)
      throw std::runtime_error(tr("htpasswd не хранит отметку о смене пароля: снимите флажок "
                                  "«Сменить при первом входе»")
                                   .toStdString());
    if (choice.format == UserListFormat::kAdLdif && !adTakes_)
      throw std::runtime_error(tr("Active Directory не примет эти пароли: создайте их с "
                                  "заглавной буквой и цифрой, от 7 букв")
                                   .toStdString());
  } catch (...) {
    ReportCurrentException();
    refused->setFocus();
    if (refused == ui_->Base) ui_->Base->selectAll();
    return;
  }
  QDialog::accept();
}

void ServerSaveDialog::FormatChanged() {
  const UserListFormat format = Choice().format;
  const bool ldif = IsLdif(format);
  ui_->Base->setEnabled(ldif);
  ui_->BaseLabel->setEnabled(ldif);
  // AD makes its own hashes.
  const bool hashes = CarriesHashes(format);
  ui_->Method->setEnabled(hashes);
  ui_->MethodLabel->setEnabled(hashes);
}

}  // namespace lintaro
