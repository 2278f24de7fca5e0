// "WQW_WQase::get_wq_proj_root_rpc": the name of the object with a given id in a repository, seen in a view.
// Arguments: ViewUuid, ObjectOid (the id's text; one that is no id is refused with 1001), VobTag. Part
// "WQProjRoot" with the header WQProjRoot: the object's path in the view (an element or version), else its
// selector. A look-up selector that does not fit 256 bytes is refused with 1072.
#ifndef WQWEB_RPCS_WQW_GET_WQ_PROJ_ROOT_RPC_H
#define WQWEB_RPCS_WQW_GET_WQ_PROJ_ROOT_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/tbs/tbs_types.h"

class WQW_GetWQProjRootRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_wq_proj_root_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args(SUM_String& root, tbs_oid_t& oid, char*& vob_tag);
  char* resolve_proj_root(const char* root, const tbs_oid_t& oid, const char* vob_tag);
  void send_proj_root(const char* name);
};

#endif  // WQWEB_RPCS_WQW_GET_WQ_PROJ_ROOT_RPC_H
