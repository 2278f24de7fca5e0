/*
 * Opens a copy area, or wraps a handle passed in, and frees it on destruction only if owned.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"

namespace {

enum { k_msg_cannot_open_view = 207 };

}  // namespace

// A null root is opened, and shown in the message, as an empty text.
WQW_WsHandle::WQW_WsHandle(const char* root, WCM_Status& status) : handle_(nullptr), owned_(true) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_WsHandle", "WQW_WsHandle");
  if (!status.set_status(ws_get_handle(root != nullptr ? root : "", 0, &handle_))) {
    // Discards whatever a failed open stored, so the destructor has nothing to free.
    handle_ = nullptr;
    imsg_print(IMSG_KIND_ERROR, _wqw_lib_lib_msg_table_adr(), k_msg_cannot_open_view,
               root != nullptr ? root : "");
  }
}

WQW_WsHandle::WQW_WsHandle(ws_handle_t handle, bool owned) : handle_(handle), owned_(owned) {}

WQW_WsHandle::~WQW_WsHandle() {
  if (owned_ && handle_ != nullptr) {
    ws_free_handle(handle_);
  }
}
