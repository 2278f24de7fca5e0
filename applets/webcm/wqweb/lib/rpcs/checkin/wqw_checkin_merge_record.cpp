/*
 * Collects what a client needs for a pending merge and sends it as one response part. The scope is
 * turned into version paths, the latest of these is resolved to find its creator, and the element
 * itself is resolved for its merge type. The shared status links the steps: each runs only while
 * it is ok, and the part stays local until the end, so an early return sends nothing.
 */
#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkin_merge_record.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/types/vob_eltype.h"
#include "platform/vcstore/vob/vob_obj.h"

const char* wqw_merge_type_text(int merge_type) {
  switch (merge_type) {
    case 1: return "User";
    case 2: return "Never";
    case 3: return "Copy";
    default: return "Auto";
  }
}

void wqw_write_merge_input_record(WQW_WQase& facade, WQW_RpcResponse& response, const SUM_View& view,
                                  const char* view_root, const char* scope, const char* item_scope,
                                  WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, "wqw_checkin_merge_record", "write_merge_input_record");
  char view_path[1024];
  if (!WQW_WQase::get_view_pname(view_root, scope, view_path, status)) return;
  char checkout[1024];
  char base[1024];
  char latest[1024];
  // The three calls differ only in two flags: neither set fills `checkout`, the first fills
  // `base`, the second `latest`. A failure skips the calls after it, so its status is the one
  // kept.
  facade.get_ver_pname(view_root, scope, false, false, false, checkout, status);
  if (status.is_ok()) facade.get_ver_pname(view_root, scope, true, false, false, base, status);
  if (status.is_ok()) facade.get_ver_pname(view_root, scope, false, true, false, latest, status);
  if (!status.is_ok()) return;
  char latest_path[1024];
  WQW_WQase::VobObjectInfo latest_object{};
  // The creator wanted is that of the latest version, not of the checkout, so `latest` is itself
  // made a view path and resolved.
  if (!WQW_WQase::get_view_pname(view_root, latest, latest_path, status)) return;
  WQW_WQase::resolve_vob_obj(latest_path, true, latest_object, status);
  if (!status.is_ok()) return;
  char name[1024];
  char* kind_text = nullptr;
  vob_event_info_s creation{};
  facade.getGeneralProperties(latest_object, view, pool, name, &kind_text, creation, status);
  if (!status.is_ok()) return;
  WQW_ResultPart part("CheckinMergeInputRecord");
  part.add_header("CheckinMergeBaseVersion", base);
  part.add_header("CheckinMergeFromVersion", latest);
  part.add_header("CheckinCreatorOfLatest", creation.user);
  if (item_scope != nullptr) part.add_header("CheckinMergeItemScope", item_scope);
  WQW_WQase::VobObjectInfo object{};
  WQW_WQase::resolve_vob_obj(view_path, true, object, status);
  if (!status.is_ok()) return;
  vob_dbid_t type = 0;
  int merge_type = 0;
  // The order matters: `||` stops at the first failure, so the merge type is never looked up with
  // an unset `type`. A merge type of 2 goes out as "Never".
  if (!status.set_status(vob_obj_get_type(object.vob, object.element_dbid, &type)) ||
      !status.set_status(vob_eltype_get_mergetype(object.vob, type, &merge_type))) {
    return;
  }
  part.add_header("ElementMergeType", wqw_merge_type_text(merge_type));
  // Callers test the status next and go on to set their own needs-merge code only if it is ok.
  response.write_part(part, false);
}
