// "WQW_WQase::login_rpc": opens a client's web session. It reads the client's credentials, groups and
// protocol range, agrees on a protocol version (the server speaks 5 to 5; a client that names none speaks 1),
// logs the user in where the library serves a CGI program (never inside the version-control server, whose
// own login has already made the user the identity of every call), records the login, publishes the groups
// the site's record gives the user in force as WIQMAR_GROUPS, empties the change-request credential cache and
// answers with the parts "logininfo2", "logininfo3", "logininfo4" and "NewFeaturesIn2007C".
//
// Arguments, in this order: username, password, domain (required; a failed read adds its message and
// prevents the login, and reading goes on); the optional trace_subsys, trace_level, meter,
// min_clnt_proto_ver, max_clnt_proto_ver, primarygroup, clienttype, client_supports_zrweb_browser,
// server_cache_zrlogin and num_wiqmar_groups, each recognised only at its place; then num_wiqmar_groups
// lines wiqmar_group; every further line is dropped. A protocol range above the server's gives 100008, below
// it 100007, and no part. A failed required read ends with 1001 and the parts (no login is made).
//
// The password is never traced; its copy is wiped when the request ends.
#ifndef WQWEB_RPCS_WQW_LOGIN_RPC_H
#define WQWEB_RPCS_WQW_LOGIN_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_LoginRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::login_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_LOGIN_RPC_H
