/*
 * Answers a request for an object id by turning a view, a path and a type word into an object
 * selector, resolving it and sending the id as text. The request body parses first, then
 * compute_oid checks the path, builds the selector and looks it up, and send_oid writes the part.
 * Each stage reports through the shared request status, and the next runs only while that is ok,
 * so a failure sends no part.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_oid_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_GetOIDRpc";

}  // namespace

void WQW_GetOIDRpc::unmarshal_args(SUM_String& root, char*& path, OidType& type) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view_root(root);
  path = args.text("ElementPathname");
  const char* type_text = args.text("OidType");
  if (!args.ok()) return;
  if (pname_to_backslashes_in_place(path) != path) {
    status()->set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  // Exact, case-sensitive match: "Element" gives OID_ELEMENT, while "element" matches no row and
  // stays OID_OTHER.
  const struct {
    const char* text;
    OidType type;
  } types[] = {
      {"VOB", OID_VOB}, {"VOB_Replica", OID_VOB_REPLICA}, {"Element", OID_ELEMENT}, {"VERSION", OID_VERSION}};
  type = OID_OTHER;
  for (const auto& t : types) {
    if (std::strcmp(type_text, t.text) == 0) type = t.type;
  }
}

void WQW_GetOIDRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  SUM_String root;
  char* path = nullptr;
  OidType type = OID_OTHER;
  unmarshal_args(root, path, type);
  if (!status()->is_ok()) return;
  char oid[64] = "";
  compute_oid(root.string(), path, type, oid);
  if (status()->is_ok()) send_oid(oid);
}

// Fills oid only when every step succeeds. The containment test comes first, so a path that leaves
// the view is refused before it is joined or looked up.
void WQW_GetOIDRpc::compute_oid(const char* root, const char* path, OidType type, char (&oid)[64]) {
  if (wqw_path_leaves_view(root, path)) {
    wqw_refuse_argument(*status(), "ElementPathname");
    return;
  }
  // Only the status matters here; the answer itself is not used.
  facade()->is_element(root, path, *status());
  if (!status()->is_ok()) return;
  // The path is joined as the client wrote it: below the root, with its leading separator.
  char joined[1024];
  char selector[1024];
  // The chain stops at the first failing step, so the selector is never built from a cut path.
  // Root "M:\v1" and path "\lib\a.c" join to "M:\v1\lib\a.c".
  if (!status()->set_status(strutl_cpy_buf(joined, root, sizeof joined)) ||
      !status()->set_status(strutl_concat(joined, path, sizeof joined)) ||
      !status()->set_status(
          vob_utl_create_objsel(type == OID_VOB || type == OID_VOB_REPLICA ? VOB_OBJSEL_VOB : 0, joined,
                                nullptr, sizeof selector, selector))) {
    return;
  }
  if (type == OID_ELEMENT || type == OID_VERSION) {
    // Both name the element: the view's version of it is not what the client asks for here.
    char suffix[1024];
    if (!wqw_element_suffix(*facade(), root, path, suffix, *status()) ||
        !status()->set_status(strutl_concat(selector, suffix, sizeof selector))) {
      return;
    }
  }
  int kind = 0;
  char name[1024];
  cmd_catobj_t found;
  // The parse is run for kind alone, which sets a flag of the look-up; both text outputs share one
  // scratch buffer that is not read.
  if (!status()->set_status(vob_utl_parse_objsel(selector, 0, &kind, sizeof name, name, sizeof name, name)) ||
      !status()->set_status(cmd_resolve_catobj(selector, kind == VOB_OBJSEL_NAME || kind == VOB_OBJSEL_PNAME,
                                               0, 3, 0, &found))) {
    return;
  }
  tbs_oid_t id = found.oid;
  // For a replica the look-up has found the repository object, so its id is replaced by the one
  // read through the repository's handle.
  if (type == OID_VOB_REPLICA) {
    SUM_Vob vob;
    if (!status()->set_status(SUM_Vob::construct_from_handle(found.vob, vob)) ||
        !status()->set_status(vob.replica_oid(id))) {
      return;
    }
  }
  tbs_oid_to_str(&id, oid);
}

void WQW_GetOIDRpc::send_oid(const char* oid) {
  WQW_ResultPart part("Oid");
  part.add_header("Oid", oid);
  write_part(part, false);
}
