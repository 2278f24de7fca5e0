// The observer callbacks a copy-area synchronisation (WQW_WsSyncFetch) installs: the copy-area library calls
// them with the address of the observer record, whose word 0 is the fetch (as the WQW_WsLoadSink it is), and
// a stop flag (0 on entry) last. Each works with a status of its own; a handling that fails with 1055 (the
// session's cancel marker, or a failed response write) sets the stop flag, which ends the walk. Every
// callback answers 0, but the begin-of-session callback answers the code of any other failure of its
// handling.
#ifndef WQWEB_WQW_WS_OBSVR_H
#define WQWEB_WQW_WS_OBSVR_H

#include <cstdint>

#include "platform/vcstore/view/ws_load.h"

class WCM_Status;

// What the callbacks hand each event to: the fetch that installed them.
class WQW_WsLoadSink {
 public:
  // The status that stops a walk: the session's cancel marker exists, or a response write failed.
  enum { STATUS_STOP = 1055 };

  virtual ~WQW_WsLoadSink() = default;
  virtual void begin_session(uint32_t session_id, WCM_Status& status) = 0;
  virtual void end_session() = 0;
  virtual void unvisited_object(const ws_wso_t& object, WCM_Status& status) = 0;
  virtual void count_failed_unvisited() = 0;
  virtual void renamed_one(const char* src_dir, const char* src_leaf, const char* dst_dir,
                           const char* dst_leaf, bool quiet, WCM_Status& status) = 0;
  virtual void one_element_callback(const char* path, const ws_elem_t& element, WCM_Status& status) = 0;
  // 1055 when the session's cancel marker exists (the marker is then removed).
  virtual void check_cancel(WCM_Status& status) = 0;
};

int ws_obsvr_begin_session_cbk(ws_load_observer_t* record, uint32_t session, int* stop);
int ws_obsvr_end_session_cbk(ws_load_observer_t* record, int* stop);
int ws_obsvr_fat_unvisited_wso_cbk(ws_load_observer_t* record, const ws_wso_t* object, int* stop);
int ws_obsvr_renamed_one_cbk(ws_load_observer_t* record, const char* src_dir, const char* src_leaf,
                             const char* dst_dir, const char* dst_leaf, int quiet, int* stop);
int ws_obsvr_fat_obj_end_cbk(ws_load_observer_t* record, const char* path, const ws_elem_t* element,
                             int* stop);

#endif  // WQWEB_WQW_WS_OBSVR_H
