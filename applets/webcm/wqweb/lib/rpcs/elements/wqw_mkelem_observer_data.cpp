#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mkelem_observer_data.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_downloads.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/cmd/cmd_mkelem.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_utl_series.h"

namespace {

// The event kind whose record the protection change is filed under: the element's creation.
constexpr int k_creation_event = 1;

void single_operation_series() {
  char id[VOB_UTL_SERIES_ID_MAX + 1] = "";
  vob_utl_set_series_next_op_cached(1, 1, id);
}

}  // namespace

int wqw_mkelem_observer(int event, const char* full_path, void* data) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_MkelemRpc", "wqw_mkelem_observer ");
  static_cast<WQW_MkelemObserverData*>(data)->handle_event(event, full_path);
  return 1;
}

void WQW_MkelemObserverData::handle_event(int event, const char* full_path) {
  char* relative = pool->strdup(full_path);
  if (relative == nullptr) {
    status->set_status(WCM_STATUS_ERROR);
    return;
  }
  WQW_WQase::strip_viewroot(view_root, relative);
  // Each event follows a step that landed: a state that could not be sent is told by the download's own
  // message ("Problem downloading ..."), never as the step's failure. A failure of an earlier step (a
  // protection that could not be set) stays the result.
  WCM_Status result = *status;
  switch (event) {
    case CMD_MKELEM_MADE:
      wqw_set_execute_permissions(view, execute_permissions, full_path, *pool, *status);
      if (result.is_ok()) result = *status;
      single_operation_series();
      download_mkelem_state(facade, view_root, relative, nullptr, false, 0, false, accept_compressed,
                            *response, *pool, *status);
      break;
    case CMD_MKELEM_CHECKED_OUT:
      single_operation_series();
      download_checkout_state(facade, view_root, relative, nullptr, false, accept_compressed, *response,
                              *pool, *status);
      break;
    case CMD_MKELEM_CHECKED_IN:
      single_operation_series();
      download_checkin_state(facade, view_root, relative, false, accept_compressed, *response, *pool,
                             *status);
      break;
    default: break;
  }
  *status = result;
}

void wqw_set_execute_permissions(const SUM_View& view, long permissions, const char* full_path,
                                 WCM_MemPool& pool, WCM_Status& status) {
  if (permissions == 0) return;
  WQW_WQase::VobObjectInfo info;
  WQW_WQase::resolve_vob_obj(full_path, true, info, status);
  if (!status.is_ok()) return;
  SUM_String tag;
  if (!status.set_status(view.tag(tag, 0))) return;
  vob_event_info_t event = {};
  if (!status.set_status(
          vob_obj_find_event(info.vob, info.dbid, k_creation_event, pool.get_area(), &event))) {
    return;
  }
  status.set_status(
      vob_obj_protect(info.vob, info.dbid, 0, 0, 0, -1, -1, -1, permissions, tag.string(), &event));
}
