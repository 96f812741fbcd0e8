// The small dialog that asks how the names dialog's passwords go to a server: the hash
// list's format (with an LDAP base for LDIF) and the hashing method.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "generation/password_hash.h"
#include "generation/user_list.h"

namespace Ui {
class TServerSaveDialog;
}  // namespace Ui

namespace lintaro {

struct ServerList {
  UserListFormat format = UserListFormat::kChpasswd;
  HashMethod method = HashMethod::kYescrypt;
  std::string ldapBase;  // for kLdif, as CheckLdapBase took it
};

class ServerSaveDialog : public QDialog {
  Q_OBJECT

 public:
  // `names`: the text the passwords were made from, for the chosen format to check.
  explicit ServerSaveDialog(std::string names, QWidget* parent = nullptr);
  ~ServerSaveDialog() override;

  // What was chosen; after an accept, a base that CheckLdapBase takes.
  ServerList Choice() const;

 public slots:
  // A base DN that CheckLdapBase refuses, or a name that the chosen format cannot carry,
  // shows its error and keeps the dialog open.
  void accept() override;

 private slots:
  void FormatChanged();

 private:
  std::unique_ptr<Ui::TServerSaveDialog> ui_;  // the form's components
  std::string names_;
};

}  // namespace lintaro
