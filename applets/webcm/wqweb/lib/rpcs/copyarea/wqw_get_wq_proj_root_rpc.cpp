/*
 * Finds the name of an object from its id, a view and a repository tag, and sends it as one
 * header. The arguments are parsed into a view root, a binary id and a backslashed tag; these are
 * composed into an "oid:" selector, which the command library resolves to a path name. A failing
 * step leaves its code in the request status and no part is written.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_wq_proj_root_rpc.h"

#include <cstdio>

#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_GetWQProjRootRpc";

// The look-up selector's buffer.
constexpr size_t k_selector_size = 256;

}  // namespace

void WQW_GetWQProjRootRpc::unmarshal_args(SUM_String& root, tbs_oid_t& oid, char*& vob_tag) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view_root(root);
  const char* oid_text = args.text("ObjectOid");
  // A text that is no id names nothing: the look-up would run on whatever the parse left.
  if (args.ok() && tbs_dstr_to_oid(oid_text, &oid) != 0) args.invalid("ObjectOid");
  vob_tag = args.text("VobTag");
  // A pointer other than the one passed in is taken as a failed conversion, reported as a text
  // that is too long.
  if (args.ok() && pname_to_backslashes_in_place(vob_tag) != vob_tag) {
    status()->set_status(WCM_STATUS_TEXT_TOO_LONG);
  }
}

void WQW_GetWQProjRootRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  SUM_String root;
  tbs_oid_t oid;
  char* vob_tag = nullptr;
  unmarshal_args(root, oid, vob_tag);
  if (!status()->is_ok()) return;
  const char* name = resolve_proj_root(root.string(), oid, vob_tag);
  if (name != nullptr) send_proj_root(name);
}

// Returns a pool copy of the name, or null, on which the caller sends nothing. With root "M:\v1"
// and tag "\lib" the selector reads "oid:<id>@M:\v1\lib/.".
char* WQW_GetWQProjRootRpc::resolve_proj_root(const char* root, const tbs_oid_t& oid, const char* vob_tag) {
  char id[TBS_UUID_STR_SIZE];
  tbs_oid_to_str(&oid, id);
  // The object named by its id in the repository root as the view shows it.
  char selector[k_selector_size];
  // snprintf returns the length the full text needs, without the terminator, so 255 still fits the
  // 256 bytes and 256 is already refused. A cut selector could name another place.
  const int length = std::snprintf(selector, sizeof selector, "oid:%s@%s%s/.", id, root, vob_tag);
  if (length < 0 || static_cast<size_t>(length) >= sizeof selector) {
    status()->set_status(WCM_STATUS_TEXT_TOO_LONG);
    return nullptr;
  }
  int kind = 0;
  char name[1024];
  cmd_catobj_t found;
  if (!status()->set_status(vob_utl_parse_objsel(selector, 0, &kind, sizeof name, name, sizeof name, name)) ||
      !status()->set_status(cmd_resolve_catobj(selector, kind < 2, 0, 3, 0, &found))) {
    return nullptr;
  }
  // The look-up result is local to this function, so the name is copied to the pool to outlive it.
  return WQW_RPC_STRDUP(*pool(), found.pname, *status());
}

void WQW_GetWQProjRootRpc::send_proj_root(const char* name) {
  WQW_ResultPart part("WQProjRoot");
  part.add_header("WQProjRoot", name);
  write_part(part, false);
}
