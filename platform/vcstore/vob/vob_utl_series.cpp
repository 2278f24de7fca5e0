/*
 * Keeps the latest series announcement in one mutex-guarded record that each call overwrites,
 * adding to its call count.
 */
#include "platform/vcstore/vob/vob_utl_series.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/vcstore/base/tbs_status.h"

namespace {

std::mutex g_lock;
vob_utl_series_state_t g_state = {};

}  // namespace

extern "C" {

int vob_utl_set_series_next_op_cached(int first, int last, char* id) {
  if (id == nullptr) return TBS_ST_INVALID;
  // Terminates the buffer before anything reads it, so the strlen below stays inside it and the
  // copy fits g_state.id.
  id[VOB_UTL_SERIES_ID_MAX] = '\0';
  if (first != 0 && id[0] == '\0') {
    std::random_device source;
    std::snprintf(id, VOB_UTL_SERIES_ID_MAX + 1, "%08x%08x%08x%08x", source(), source(), source(), source());
  }
  std::lock_guard<std::mutex> hold(g_lock);
  g_state.first = first != 0;
  g_state.last = last != 0;
  std::memcpy(g_state.id, id, std::strlen(id) + 1);
  ++g_state.calls;
  return 0;
}

void vob_utl_get_series_state(vob_utl_series_state_t* out) {
  if (out == nullptr) return;
  // Copied under the lock, so flags, id and count belong to one announcement.
  std::lock_guard<std::mutex> hold(g_lock);
  *out = g_state;
}

}  // extern "C"
