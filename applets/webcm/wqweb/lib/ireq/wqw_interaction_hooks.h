// The three process-wide hooks through which a web response reaches the interaction-request channel: the
// listener start (handed the response's question callback and the response), the listener stop, and the
// flush run after each question part (it sends the filler part that pushes the question through the buffers
// between here and the client; buffer_flush in wqw_keepalive_flush.h). Installed once by the request entry
// and kept for the process.
#ifndef WQWEB_WQW_INTERACTION_HOOKS_H
#define WQWEB_WQW_INTERACTION_HOOKS_H

class WQW_RpcResponse;

// A question for the remote user and the argument registered with it; the result is not read.
typedef int (*wqw_question_callback_t)(const char* text, void* argument);
typedef int (*wqw_listener_start_hook_t)(wqw_question_callback_t callback, void* argument);
typedef void (*wqw_listener_stop_hook_t)();
typedef bool (*wqw_flush_hook_t)(WQW_RpcResponse* response);

void set_interaction_hooks(wqw_listener_start_hook_t start, wqw_listener_stop_hook_t stop,
                           wqw_flush_hook_t flush);
wqw_listener_start_hook_t wqw_listener_start_hook();
wqw_listener_stop_hook_t wqw_listener_stop_hook();
wqw_flush_hook_t wqw_flush_hook();

#endif  // WQWEB_WQW_INTERACTION_HOOKS_H
