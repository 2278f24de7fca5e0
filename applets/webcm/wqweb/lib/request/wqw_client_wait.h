// Waits a web operation makes on its client's behalf (the load-test operations' pauses): on the stand-in's
// clock, at most WQW_LONGEST_CLIENT_WAIT seconds each, and ended early when the client has gone. The host
// tells whether its client has gone through a process-wide hook, installed once at start-up; without one
// (plain CGI, whose client cannot be watched) a wait runs to its end.
#ifndef WQWEB_WQW_CLIENT_WAIT_H
#define WQWEB_WQW_CLIENT_WAIT_H

// The longest wait, in seconds of the stand-in's clock: an hour.
constexpr double WQW_LONGEST_CLIENT_WAIT = 3600;

// True when the client of the request being served has gone.
typedef bool (*wqw_client_gone_hook_t)();
void set_client_gone_hook(wqw_client_gone_hook_t hook);

// Waits `seconds` (0 or less: none; more than the longest wait: the longest wait), watching the client
// between slices of at most a second. False when the client has gone (at once, when it went before), true
// otherwise.
bool wqw_client_wait(double seconds);

#endif  // WQWEB_WQW_CLIENT_WAIT_H
