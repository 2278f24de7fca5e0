// WQW_WQase: the events of objects. The creation event of one object, and the history listing handed out in
// batches through a cursor that keeps the libraries' scan between calls.
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/vob/vob_obj.h"

using namespace wqw_wqase_internal;

namespace {

// wqw_lib texts.
enum { k_msg_history = 9 };

enum { k_event_create = 1, k_event_checkout = 3 };

constexpr int k_branch_kind = 11;

const char* pool_copy(WCM_MemPool& pool, const char* text) {
  return pool.strdup(text != nullptr ? text : "");
}

}  // namespace

// Lives in its own pool: the record, the full name it lists and the libraries' scan state.
struct WQW_WQase::HistoryCursorInfo {
  WCM_MemPool* pool;
  cmd_lshistory_args_t request;
  cmd_scan_t* scan;
};

namespace {

// Ends a running scan and releases the cursor with its pool; `*cursor` becomes NULL. A cursor that a failure
// drops goes this way too, so that neither its pool nor its scan outlives it.
void destroy_cursor(WQW_WQase::HistoryCursorInfo** cursor) {
  WQW_WQase::HistoryCursorInfo* c = *cursor;
  *cursor = nullptr;
  if (c == nullptr) {
    return;
  }
  if (c->scan != nullptr) {
    cmd_utl_end_scan(&c->scan);
  }
  c->pool->release();
}

// One fetched event: its library handle, repository and name (NULL when it has none).
struct FetchedEvent {
  vob_event_h_t event;
  vob_vob_h_t vob;
  const char* name;
};

}  // namespace

void WQW_WQase::get_creation_event(const VobObjectInfo& info, WCM_MemPool& pool, VobEventInfo& event,
                                   WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_creation_event");
  std::memset(&event, 0, sizeof event);
  int kind = k_event_create;
  int out = 0;
  if (is_version_kind(static_cast<int>(info.kind)) &&
      vob_ver_is_checked_out(info.vob, info.dbid, &out) == 0 && out != 0) {
    kind = k_event_checkout;
  }
  vob_event_info_t record = {};
  if (!status.set_status(vob_obj_find_event(info.vob, info.dbid, kind, pool.get_area(), &record))) {
    return;
  }
  event.user = pool_copy(pool, record.alt_user[0] != '\0' ? record.alt_user : record.user);
  event.time = record.time;
  event.host = pool_copy(pool, record.host);
  event.comment = record.comment;
}

void WQW_WQase::get_history(const char* view_root, const char* object, bool object_only, bool recursive,
                            int max_events, HistoryCursorInfo** cursor, WCM_MemPool& pool,
                            VobEventInfo** events, int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_history");
  *events = nullptr;
  count = 0;
  if (*cursor == nullptr) {
    const bool path = is_pname(object, status);
    if (!status.is_ok()) {
      return;
    }
    char full[k_name_size] = {};
    if (path) {
      if (!get_view_pname(view_root, object, full, status)) {
        return;
      }
    } else {
      strutl_cpy_buf(full, object != nullptr ? object : "", sizeof full);
    }
    bool whole_vob = false;
    if (path && !object_only && recursive) {
      char vob_root[k_name_size] = {};
      get_vob_root(view_root, object, vob_root, status);
      if (!status.is_ok()) {
        return;
      }
      whole_vob = std::strlen(object) == std::strlen(vob_root);
    }
    WCM_MemPool* own = new WCM_MemPool;
    HistoryCursorInfo* c = static_cast<HistoryCursorInfo*>(own->calloc(sizeof(HistoryCursorInfo)));
    const char** names = static_cast<const char**>(own->calloc(sizeof(const char*)));
    names[0] = own->strdup(full);
    c->pool = own;
    c->request.kind = CMD_LSHISTORY_KIND;
    c->request.area = own->get_area();
    c->request.names = names;
    c->request.name_count = 1;
    if (path) {
      c->request.pname = 1;
      if (object_only) {
        c->request.object_only = 1;
      } else if (whole_vob) {
        c->request.whole_vob = 1;
      } else {
        c->request.recursive = recursive ? 1 : 0;
      }
    }
    *cursor = c;
  }
  HistoryCursorInfo* c = *cursor;
  const char* full = c->request.names[0];

  // The batch grows as it fills; a large `max_events` from a client reserves nothing in advance.
  std::vector<FetchedEvent> fetched;
  std::string previous;  // the libraries' name of the event before, "" when it had none
  do {
    const char* name = nullptr;
    vob_vob_h_t vob = nullptr;
    vob_event_h_t event = 0;
    if (!status.set_status(cmd_lshistory_next_event(&c->request, &c->scan, &name, &vob, &event, 0))) {
      status.format(wqw_lib(), k_msg_history, full);
      destroy_cursor(cursor);
      return;
    }
    if (event == 0) {
      continue;
    }
    const char* kept = nullptr;
    if (name != nullptr && !fetched.empty() && fetched.back().name != nullptr && previous == name) {
      kept = fetched.back().name;
    } else if (name != nullptr) {
      char copy[k_name_size] = {};
      strutl_ncpy_buf(copy, name, k_name_size - 1, sizeof copy);
      strip_viewroot(view_root, copy);
      convert_pname_to_global(copy);
      kept = pool.strdup(copy);
    }
    previous = name != nullptr ? name : "";
    fetched.push_back(FetchedEvent{event, vob, kept});
  } while (c->scan != nullptr && (max_events <= 0 || static_cast<int>(fetched.size()) < max_events));

  if (fetched.empty()) {
    destroy_cursor(cursor);
    status.set_status(0);
    return;
  }
  if (c->scan == nullptr) {
    destroy_cursor(cursor);
  }
  VobEventInfo* out = static_cast<VobEventInfo*>(pool.calloc(sizeof(VobEventInfo) * fetched.size()));
  for (size_t i = 0; i < fetched.size(); ++i) {
    vob_event_info_t record = {};
    if (!status.set_status(vob_event_get_info(fetched[i].vob, fetched[i].event, pool.get_area(), &record))) {
      status.format(wqw_lib(), k_msg_history, full);
      destroy_cursor(cursor);
      return;
    }
    VobEventInfo& e = out[i];
    e.time = record.time;
    e.kind = pool_copy(pool, vob_utl_evkind_to_str(record.kind));
    e.user = pool_copy(pool, record.user);
    e.host = pool_copy(pool, record.host);
    e.comment = record.comment;
    e.object = fetched[i].name;
    int mtype = 0;
    char text[k_name_size] = {};
    int code = -1;
    if (vob_obj_get_mtype(fetched[i].vob, record.object, &mtype) == 0) {
      if (is_version_kind(mtype)) {
        code = vob_ver_get_idstr(fetched[i].vob, record.object, sizeof text, text);
      } else if (mtype == k_branch_kind) {
        code = vob_branch_get_pname(fetched[i].vob, record.object, sizeof text, text);
      }
    }
    if (code == 0 && text[0] != '\0') {
      convert_pname_to_global(text);
      e.version = pool.strdup(text);
    }
  }
  *events = out;
  count = static_cast<int>(fetched.size());
}

void WQW_WQase::end_history(HistoryCursorInfo** cursor) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "end_history");
  if (cursor != nullptr) {
    destroy_cursor(cursor);
  }
}
