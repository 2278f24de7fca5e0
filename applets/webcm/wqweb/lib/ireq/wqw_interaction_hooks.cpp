/*
 * Holds the three hooks in file-local pointers that are replaced together; each getter answers
 * null until set_interaction_hooks has installed something, and a null passed in clears that hook.
 */
#include "applets/webcm/wqweb/lib/ireq/wqw_interaction_hooks.h"

namespace {

wqw_listener_start_hook_t g_start = nullptr;
wqw_listener_stop_hook_t g_stop = nullptr;
wqw_flush_hook_t g_flush = nullptr;

}  // namespace

void set_interaction_hooks(wqw_listener_start_hook_t start, wqw_listener_stop_hook_t stop,
                           wqw_flush_hook_t flush) {
  g_start = start;
  g_stop = stop;
  g_flush = flush;
}

wqw_listener_start_hook_t wqw_listener_start_hook() { return g_start; }
wqw_listener_stop_hook_t wqw_listener_stop_hook() { return g_stop; }
wqw_flush_hook_t wqw_flush_hook() { return g_flush; }
