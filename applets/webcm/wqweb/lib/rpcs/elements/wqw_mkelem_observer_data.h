// What the element-make routine's observer needs while "WQW_WQase::mkelem_rpc" makes an element: each event
// the routine reports (0 made, 1 checked out, 2 checked in) becomes the element's new copy-area state in the
// running response, through the follow-up download of that kind. Built on the operation's stack for the one
// call; any other event is acknowledged and ignored, and the routine always hears success.
#ifndef WQWEB_RPCS_WQW_MKELEM_OBSERVER_DATA_H
#define WQWEB_RPCS_WQW_MKELEM_OBSERVER_DATA_H

#include "platform/vcstore/view/sum_view.h"

class WCM_MemPool;
class WCM_Status;
class WQW_RpcResponse;
class WQW_WQase;

struct WQW_MkelemObserverData {
  SUM_View view;
  const char* view_root;
  long execute_permissions;  // 0: the element's protection is left alone
  bool accept_compressed;
  WQW_RpcResponse* response;
  WQW_WQase* facade;
  WCM_MemPool* pool;
  WCM_Status* status;

  void handle_event(int event, const char* full_path);
};

// The routine's observer entry (user data: a WQW_MkelemObserverData); answers 1.
int wqw_mkelem_observer(int event, const char* full_path, void* data);

// Gives the element at `full_path` the execute bits of `permissions` (nothing for 0); the status takes
// each step's result.
void wqw_set_execute_permissions(const SUM_View& view, long permissions, const char* full_path,
                                 WCM_MemPool& pool, WCM_Status& status);

#endif  // WQWEB_RPCS_WQW_MKELEM_OBSERVER_DATA_H
