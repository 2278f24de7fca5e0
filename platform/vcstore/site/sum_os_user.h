// SUM_OsUser: a user of the site (a value; a default-made one is null), and the user every call of the
// process acts for (the logged-on identity once there is one, else the site user named like the process's
// Unix login).
#ifndef VCSTORE_SUM_OS_USER_H
#define VCSTORE_SUM_OS_USER_H

#include "platform/vcstore/view/sum_view.h"

#include <cstddef>
#include <string>

class SUM_OsUser {
 public:
  // The user's login: 0, or 1002 when the process acts for no site user.
  static int current_user(SUM_String& login);

  // The site user of that login: 1002 when the site has none.
  static int construct_from_login(const char* login, SUM_OsUser& out);
  bool is_null() const { return login_.empty(); }
  // The login into a buffer of `size` bytes: 0, 1072 for a null user or a login that does not fit.
  int login_name(char* out, size_t size) const;

 private:
  std::string login_;
};

#endif  // VCSTORE_SUM_OS_USER_H
