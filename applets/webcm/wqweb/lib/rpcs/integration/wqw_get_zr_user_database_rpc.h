// "WQW_WQase::get_zr_user_database_rpc": the change-request user database and database set the project of a
// view's stream is bound to. Argument: viewUuid (required). One "userDb" part (name, dbSet) when the project
// is change-request enabled; none, with status 0, when it is not.
#ifndef WQWEB_RPCS_WQW_GET_ZR_USER_DATABASE_RPC_H
#define WQWEB_RPCS_WQW_GET_ZR_USER_DATABASE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetZrUserDatabaseRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_zr_user_database_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_GET_ZR_USER_DATABASE_RPC_H
