/*
 * Passes each call's arguments straight to the matching channel function and hands back its
 * result, where there is one. No state is kept here and no argument or error is looked at.
 */
#include "applets/webcm/wqweb/lib/wqw_zr_creds_manager.h"

int WQW_ZrCredsManager::ireq_start_listener(ireq_callback_t callback, void* argument) {
  return ireq_listener_start(callback, argument);
}

void WQW_ZrCredsManager::ireq_stop_listener() { ireq_listener_stop(); }

int WQW_ZrCredsManager::ireq_send_request(const char* protocol, const char* version, stg_area_t area,
                                          ireq_msg_t* request, ireq_msg_t** reply, int timeout) {
  return ireq_request_send(protocol, version, area, request, reply, timeout);
}

int WQW_ZrCredsManager::ireq_send_response(const char* text, const char* file_name) {
  return ireq_response_send(text, file_name);
}
