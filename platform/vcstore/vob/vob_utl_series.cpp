#include "platform/vcstore/vob/vob_utl_series.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_registry.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace vcstore {
namespace {

constexpr size_t kMaxOpenSeries = 64;

// Oldest first. Guarded by the site lock (vcs_call).
std::deque<std::string>& open_series() {
  static std::deque<std::string>* series = new std::deque<std::string>;
  return *series;
}

void open(const std::string& id) {
  std::deque<std::string>& all = open_series();
  if (std::find(all.begin(), all.end(), id) != all.end()) return;
  if (all.size() >= kMaxOpenSeries) all.pop_front();
  all.push_back(id);
}

void close(const std::string& id) {
  std::deque<std::string>& all = open_series();
  all.erase(std::remove(all.begin(), all.end(), id), all.end());
}

}  // namespace

bool series_is_open(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const std::deque<std::string>& all = open_series();
  return std::find(all.begin(), all.end(), id) != all.end();
}

}  // namespace vcstore

using namespace vcstore;

int vob_utl_set_series_next_op_cached(int first, int last, char* series_id) {
  if (!series_id || std::memchr(series_id, '\0', VOB_UTL_SERIES_ID_SIZE) == nullptr) return TBS_ST_INVALID;
  return vcs_call("vob_utl_set_series_next_op_cached", [&]() -> int {
    if (int code = fail_point("vob_utl_set_series_next_op_cached")) return code;
    if (first && series_id[0] == '\0') {
      // A uuid's dense text: 32 characters, within the field.
      std::string id = new_uuid_text();
      id.erase(std::remove_if(id.begin(), id.end(), [](char c) { return c == '.' || c == ':'; }), id.end());
      std::memcpy(series_id, id.c_str(), std::min(id.size(), size_t{VOB_UTL_SERIES_ID_SIZE - 1}));
      series_id[std::min(id.size(), size_t{VOB_UTL_SERIES_ID_SIZE - 1})] = '\0';
    }
    const std::string id = series_id;
    if (id.empty()) return 0;
    if (last)
      close(id);
    else
      open(id);
    return 0;
  });
}
