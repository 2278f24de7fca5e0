// "WQW_WQase::describe_files_rpc": files and folders of a web view as the client's copy sees them. Arguments:
// ViewUuid, NumOperands, then per operand BeginOperand, Scope (a path below the view root beginning with a
// separator; one leaving the view is refused) and EndOperand. One part "OperandDescription" per operand, in
// order: OperandScope (backslashes), OperandStatus (0, or 1052 for a scope that names nothing, whose
// description stays as far as it was filled), then the headers of WQW_FsoDescription::marshal without
// Replicated: whether it is a folder, the version the copy area has loaded ("frozen") and the one the config
// spec selects now ("unfrozen") with their oids, the selecting rule ("CHECKEDOUT" for a checkout), time,
// size, a link's text (the versions are then its target's) and the checkout. Any other failure ends the
// request without a part for its operand.
#ifndef WQWEB_RPCS_WQW_DESCRIBE_FILES_RPC_H
#define WQWEB_RPCS_WQW_DESCRIBE_FILES_RPC_H

#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fso_description.h"
#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_DescribeFilesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::describe_files_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void describe_file(const char* scope, WQW_FsoDescription& description);
  // Whether the copy area's copy of the path (below the view root) is frozen; false with the status on
  // failure.
  bool is_frozen(const char* lookup_path);
  // The version id text of the version `oid` names, "/" form, from the pool; NULL with the status and
  // message on failure.
  char* version_string(vob_vob_h_t vob, const SUM_Oid& oid, const char* scope, const char* which);

  tbs_uuid_t view_uuid_ = {};
  SUM_View view_;
  SUM_String view_root_;
  std::vector<const char*> scopes_;  // separators as backslashes
};

#endif  // WQWEB_RPCS_WQW_DESCRIBE_FILES_RPC_H
