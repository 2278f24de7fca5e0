// An open copy area for the ws_ calls. A root that cannot be opened leaves the library's code in the status
// and prints "Unable to open view" with the root as an error message. The handle is released when the object
// goes if the object owns it: one it opened itself, or one handed over as owned; a handle someone else opened
// and keeps (as a namespace operation does while its update callbacks run) is only borrowed.
#ifndef WQWEB_WQW_WS_HANDLE_H
#define WQWEB_WQW_WS_HANDLE_H

#include "platform/vcstore/view/ws.h"

class WCM_Status;

class WQW_WsHandle {
 public:
  WQW_WsHandle(const char* root, WCM_Status& status);
  WQW_WsHandle(ws_handle_t handle, bool owned);
  virtual ~WQW_WsHandle();
  WQW_WsHandle(const WQW_WsHandle&) = delete;
  WQW_WsHandle& operator=(const WQW_WsHandle&) = delete;

  // The library handle, NULL when the copy area could not be opened.
  ws_handle_t get() const { return handle_; }

 private:
  ws_handle_t handle_;
  bool owned_;
};

#endif  // WQWEB_WQW_WS_HANDLE_H
