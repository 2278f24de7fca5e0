// The change-request credentials manager. The version-control server reaches the interaction-request
// channel through these four members, which forward unchanged to the channel's functions.
#ifndef WQWEB_WQW_ZR_CREDS_MANAGER_H
#define WQWEB_WQW_ZR_CREDS_MANAGER_H

#include "applets/webcm/wqweb/lib/ireq_channel.h"

class WQW_ZrCredsManager {
 public:
  static int ireq_start_listener(ireq_callback_t callback, void* argument);
  static void ireq_stop_listener();
  static int ireq_send_request(const char* protocol, const char* version, stg_area_t area,
                               ireq_msg_t* request, ireq_msg_t** reply, int timeout);
  static int ireq_send_response(const char* text, const char* file_name);
};

#endif  // WQWEB_WQW_ZR_CREDS_MANAGER_H
