// What the facade and the copy-area synchronisation classes answer for an operation this server cannot run
// yet: a call that reports a status answers 1072; one that does not logs an internal error.
#ifndef WQWEB_WQW_WS_UNAVAILABLE_H
#define WQWEB_WQW_WS_UNAVAILABLE_H

class WCM_Status;

// Logs "<operation>: not available on this server" as an internal error of the subsystem "WQRC".
void wqw_ws_unavailable_log(const char* operation);
// The same log and status 1072.
void wqw_ws_unavailable(const char* operation, WCM_Status& status);

#endif  // WQWEB_WQW_WS_UNAVAILABLE_H
