/*
 * Takes a login from the client, has it checked if asked, and stores it through
 * WQW_ZrCredsManager. The check comes before set_creds, so a refused login never replaces an entry
 * already kept.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_set_zr_credentials_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

// The libraries' internal-error text, and the level it is printed at.
enum { k_tbs_internal_error = 2, k_internal_error_level = 6 };

}  // namespace

void WQW_SetZrCredentialsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_SetZrCredentialsRpc", "send_response_body");
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* user_db = args.text("userDb");
  const char* db_set = args.text("dbSet");
  const char* user = args.text("userName");
  char* password = args.text("password");
  const bool validate = args.flag("validate");
  if (!args.ok()) return;
  // Built only after args.ok(), since the strlen below needs a password that is not null.
  // explicit_bzero is used because a compiler may drop a plain memset of memory that is not read
  // again.
  const CMarlo_ZRCredential credential(user, password, user_db, db_set);
  // The credential holds its own copy: the request's copy goes now.
  explicit_bzero(password, std::strlen(password));
  WQW_ZrCredsManager manager;
  if (validate) {
    bool valid = false;
    // The code tells whether the check could be made, valid what it found; only the second is sent
    // as isValid.
    if (!status()->set_status(manager.creds_are_valid(credential, valid))) return;
    WQW_ResultPart part("validation");
    part.add_header_int("isValid", valid ? 1 : 0);
    write_part(part, false);
    if (!valid) return;
  }
  if (!status()->set_status(manager.set_creds(credential))) return;
  CMarlo_ZRCredential read_back;
  if (!status()->set_status(manager.get_creds(user_db, db_set, read_back))) return;
  // A differing entry is only printed: the status stays 0 and the client sees success.
  if (read_back != credential) {
    imsg_print(k_internal_error_level, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_internal_error,
               "testCreds != creds");
  }
}
