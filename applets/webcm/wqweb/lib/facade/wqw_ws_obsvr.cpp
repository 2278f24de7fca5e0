/*
 * Translates the copy-area library's C callbacks into calls on a WQW_WsLoadSink. The callbacks
 * that can fail share one path: clear the stop flag, find the sink in the record, run the event
 * and then the cancel check inside handle, and let stop_on_1055 turn the stop status into the
 * flag. The status lives only for one callback, so a failure that must outlast it has to be
 * remembered by the sink.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_ws_obsvr.h"

#include <exception>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wqw_response_write_error_exception.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

const char k_class[] = "ws_obsvr";

// A cast from a void pointer adjusts no address, so user must have been stored as a WQW_WsLoadSink
// pointer, not as a pointer to the derived fetch.
WQW_WsLoadSink* fetch_of(ws_load_observer_t* record) { return static_cast<WQW_WsLoadSink*>(record->user); }

// Runs a callback's handling: nothing it throws reaches the library (a failed response write stops the walk,
// anything else is an internal error of the element).
template <class Body>
void handle(WCM_Status& status, Body&& body) {
  // The write failure is caught first; below the std::exception handler it could be taken for an
  // ordinary error, and the walk would go on writing to a dead response.
  try {
    body();
  } catch (const WQW_ResponseWriteErrorException&) {
    status.set_status(WQW_WsLoadSink::STATUS_STOP);
  } catch (const std::exception& e) {
    tbs_log_int_error(WQW_Trace::WQRC, "observer callback: %s", IMSG_NO_CATALOGUE, __FILE__, __LINE__,
                      e.what());
    status.set_status(WCM_STATUS_ERROR);
  } catch (...) {
    tbs_log_int_error(WQW_Trace::WQRC, "observer callback failed", IMSG_NO_CATALOGUE, __FILE__, __LINE__);
    status.set_status(WCM_STATUS_ERROR);
  }
}

// Sets the stop flag for the stop code; true when it did.
bool stop_on_1055(const WQW_Trace& trace, const WCM_Status& status, int* stop) {
  // Other failures leave the flag alone, so one bad element does not end the walk.
  if (status.status() != WQW_WsLoadSink::STATUS_STOP) return false;
  *stop = 1;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("SPECIAL STOP CODE seen");
  return true;
}

}  // namespace

int ws_obsvr_begin_session_cbk(ws_load_observer_t* record, uint32_t session, int* stop) {
  *stop = 0;
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "ws_obsvr_begin_session_cbk");
  WQW_WsLoadSink* fetch = fetch_of(record);
  WCM_Status status;
  handle(status, [&] {
    fetch->begin_session(session, status);
    fetch->check_cancel(status);
  });
  // A cancel or failed write answers 0 with the stop flag set; any other failure, say
  // WCM_STATUS_ERROR after an exception, is returned as the callback's code with the flag still 0.
  if (status.is_ok() || stop_on_1055(trace, status, stop)) return 0;
  return status.status();
}

int ws_obsvr_end_session_cbk(ws_load_observer_t* record, int* stop) {
  *stop = 0;
  // Needs no status and makes no cancel check: the session is already ending.
  fetch_of(record)->end_session();
  return 0;
}

int ws_obsvr_fat_unvisited_wso_cbk(ws_load_observer_t* record, const ws_wso_t* object, int* stop) {
  *stop = 0;
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "ws_obsvr_fat_unvisited_wso_cbk");
  WQW_WsLoadSink* fetch = fetch_of(record);
  WCM_Status status;
  handle(status, [&] {
    fetch->unvisited_object(*object, status);
    // Counted before the cancel check, so a cancel found afterwards is not taken for a failed
    // object.
    if (!status.is_ok()) fetch->count_failed_unvisited();
    fetch->check_cancel(status);
  });
  stop_on_1055(trace, status, stop);
  return 0;
}

int ws_obsvr_renamed_one_cbk(ws_load_observer_t* record, const char* src_dir, const char* src_leaf,
                             const char* dst_dir, const char* dst_leaf, int quiet, int* stop) {
  *stop = 0;
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "ws_obsvr_renamed_one_cbk");
  WQW_WsLoadSink* fetch = fetch_of(record);
  WCM_Status status;
  handle(status, [&] {
    // The library's int becomes a bool here; any nonzero quiet counts as true.
    fetch->renamed_one(src_dir, src_leaf, dst_dir, dst_leaf, quiet != 0, status);
    fetch->check_cancel(status);
  });
  stop_on_1055(trace, status, stop);
  return 0;
}

int ws_obsvr_fat_obj_end_cbk(ws_load_observer_t* record, const char* path, const ws_elem_t* element,
                             int* stop) {
  *stop = 0;
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "ws_obsvr_fat_obj_end_cbk");
  WQW_WsLoadSink* fetch = fetch_of(record);
  WCM_Status status;
  handle(status, [&] {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("Calling one_element_callback");
    fetch->one_element_callback(path, *element, status);
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2))
      trace.writeTrace("one_element_callback - status is %d", status.status());
    // The status is traced on both sides of this call, which tells an element's own failure from a
    // cancel noticed afterwards.
    fetch->check_cancel(status);
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("status is %d", status.status());
  });
  stop_on_1055(trace, status, stop);
  return 0;
}
