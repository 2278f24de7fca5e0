/*
 * Answers who the process acts for and makes user values from logins, checking each against the
 * site's users inside vcs_call and reporting by status code.
 */
#include "platform/vcstore/site/sum_os_user.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/vob_call.h"

int SUM_OsUser::current_user(SUM_String& login) {
  return vcstore::vcs_call("SUM_OsUser::current_user", [&]() -> int {
    const vcstore::Identity me = vcstore::current_identity();
    if (!me.known) return TBS_ST_NOT_FOUND;
    login.assign(me.login);
    return 0;
  });
}

int SUM_OsUser::construct_from_login(const char* login, SUM_OsUser& out) {
  // Cleared before any check, so that a failed call leaves a null user and not the caller's
  // earlier one.
  out = SUM_OsUser();
  if (login == nullptr || *login == '\0') return TBS_ST_INVALID;
  return vcstore::vcs_call("SUM_OsUser::construct_from_login", [&]() -> int {
    if (!vcstore::find_user(login).known) return TBS_ST_NOT_FOUND;
    out.login_ = login;
    return 0;
  });
}

int SUM_OsUser::login_name(char* out, size_t size) const {
  if (out == nullptr || size == 0 || is_null()) return TBS_ST_INVALID;
  return vcstore::copy_text_out(login_, size, out, TBS_ST_INVALID);
}
