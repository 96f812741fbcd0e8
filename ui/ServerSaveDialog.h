// The small dialog that asks how the names dialog's passwords go to a server: the list's
// format (with an LDAP base for the LDIF ones) and the hashing method (none for AD, which
// takes the passwords themselves).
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
  HashMethod method = HashMethod::kYescrypt;  // not for kAdLdif
  std::string ldapBase;                       // for kLdif and kAdLdif, as CheckLdapBase took it
};

class ServerSaveDialog : public QDialog {
  Q_OBJECT

 public:
  // `names`: the text the passwords were made from, for the chosen format to check;
  // `mustChange`: the passwords are to be changed at the first sign-in, which a format that
  // keeps no such mark refuses; `adTakes`: Active Directory's complexity takes them all.
  ServerSaveDialog(std::string names, bool mustChange, bool adTakes, QWidget* parent = nullptr);
  ~ServerSaveDialog() override;

  // What was chosen; after an accept, a base that CheckLdapBase takes.
  ServerList Choice() const;

 public slots:
  // A base DN that CheckLdapBase refuses, a name that the chosen format cannot carry, or
  // passwords it cannot take as they are, shows its error and keeps the dialog open.
  void accept() override;

 private slots:
  void FormatChanged();

 private:
  std::unique_ptr<Ui::TServerSaveDialog> ui_;  // the form's components
  std::string names_;
  bool mustChange_;
  bool adTakes_;
};

}  // namespace lintaro
