// "WQW_WQase::set_zr_credentials_rpc": keeps the change-request login the client gives for a user database
// and database set in the process's credential cache, after checking it when asked. Arguments, required, in
// this order: userDb, dbSet, userName, password, validate ("1" checks the login first). With validate, part
// "validation" (isValid: 1 or 0); a login the check refuses is not kept (status 0). The entry is read back
// after it is kept: 1002 when the cache holds none (caching switched off).
//
// The password goes to the integration library as it came and nowhere else: no trace line, log or part
// carries it.
#ifndef WQWEB_RPCS_WQW_SET_ZR_CREDENTIALS_RPC_H
#define WQWEB_RPCS_WQW_SET_ZR_CREDENTIALS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_SetZrCredentialsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::set_zr_credentials_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_SET_ZR_CREDENTIALS_RPC_H
