// SUM_OsUser: the user every call of the process acts for (the logged-on identity once there is one, else
// the site user named like the process's Unix login).
#ifndef VCSTORE_SUM_OS_USER_H
#define VCSTORE_SUM_OS_USER_H

#include "platform/vcstore/view/sum_view.h"

class SUM_OsUser {
 public:
  // The user's login: 0, or 1002 when the process acts for no site user.
  static int current_user(SUM_String& login);
};

#endif  // VCSTORE_SUM_OS_USER_H
