// The server list's choices, and the base DN checked before the dialog lets go.
#include "ServerSaveDialog.h"

#include "ui_ServerSaveDialog.h"

#include <array>

#include "error_display.h"

namespace lintaro {

namespace {

// In the order of the form's Format items.
constexpr std::array kFormats{UserListFormat::kChpasswd, UserListFormat::kHtpasswd,
                              UserListFormat::kLdif};

}  // namespace

ServerSaveDialog::ServerSaveDialog(std::string names, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TServerSaveDialog>()), names_(std::move(names)) {
  ui_->setupUi(this);
}

ServerSaveDialog::~ServerSaveDialog() = default;

ServerList ServerSaveDialog::Choice() const {
  ServerList choice;
  choice.format = kFormats.at(static_cast<std::size_t>(ui_->Format->currentIndex()));
  // The items are the methods' own names.
  choice.method = ParseHashMethod(ui_->Method->currentText().toStdString()).value();
  if (choice.format == UserListFormat::kLdif) choice.ldapBase = ui_->Base->text().toStdString();
  return choice;
}

void ServerSaveDialog::accept() {
  QWidget* refused = ui_->Base;
  try {
    const ServerList choice = Choice();
    if (choice.format == UserListFormat::kLdif) CheckLdapBase(choice.ldapBase);
    // Before any hashing, and while another format can still be chosen: htpasswd takes no
    // name that starts with '#', chpasswd none with a ':'.
    refused = ui_->Format;
    ParseUserList(names_, choice.format);
  } catch (...) {
    ReportCurrentException();
    refused->setFocus();
    if (refused == ui_->Base) ui_->Base->selectAll();
    return;
  }
  QDialog::accept();
}

void ServerSaveDialog::FormatChanged() {
  const bool ldif = Choice().format == UserListFormat::kLdif;
  ui_->Base->setEnabled(ldif);
  ui_->BaseLabel->setEnabled(ldif);
}

}  // namespace lintaro
