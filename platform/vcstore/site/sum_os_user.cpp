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
