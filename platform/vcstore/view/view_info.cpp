/*
 * Answers a view's registry facts, events, properties and load state, and hands out the service
 * handles that view_get_info asks for. A caller first gets a handle for the host, then passes it
 * with the view's storage path; the info block returned is freed on its own. The property and
 * freeze-state calls take a view handle instead and look the view up by uuid each time. Output
 * arguments are reset before the work starts, so a failure leaves a defined value.
 */
#include "platform/vcstore/view/view_info.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/site/view_events.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/view/ws_load.h"

#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

// The host name is all a service handle carries; view_get_info compares it with the view's host.
struct adm_svch_s {
  std::string host;
};

using namespace vcstore;

namespace {

// Compares whole words split at white space, so "snapshots" does not count as "snapshot".
bool has_kind_word(const std::string& words, const char* word) {
  std::istringstream in(words);
  for (std::string w; in >> w;)
    if (w == word) return true;
  return false;
}

// Cuts longer texts to 255 bytes. strncpy writes no terminator when the text fills its limit,
// hence the explicit one.
void copy_field(char (&out)[256], const std::string& text) {
  std::strncpy(out, text.c_str(), sizeof out - 1);
  out[sizeof out - 1] = '\0';
}

// The view a handle names, and whether it has a copy area; 1002 when it is gone.
int handle_view(view_handle_t handle, ViewRecord& view) {
  // The null check sits here, so callers pass their handle on unchecked.
  if (handle == nullptr) return TBS_ST_INVALID;
  return find_view_by_uuid(handle->uuid, view) ? 0 : TBS_ST_NOT_FOUND;
}

// Called on the write path only; the table appears with the first flags word kept, and repeating
// the script is harmless.
void ensure_view_flags_table() {
  site_db().exec_script(
      "CREATE TABLE IF NOT EXISTS view_flags (view_uuid TEXT PRIMARY KEY, flags INTEGER NOT NULL);");
}

// The flags word kept for a view; 0 when it has none. A read makes nothing: a site that never kept a flag has
// no table of them yet.
unsigned int kept_view_flags(const std::string& view_uuid) {
  {
    // Preparing a SELECT on a table that does not exist fails in SQLite, so the schema is asked
    // first.
    SqliteStmt table(site_db().handle(),
                     "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'view_flags'");
    if (!table.step()) return 0u;
  }
  SqliteStmt q(site_db().handle(), "SELECT flags FROM view_flags WHERE view_uuid = ?1");
  q.bind_utf8(1, view_uuid);
  return q.step() ? static_cast<unsigned int>(q.int64(0)) : 0u;
}

}  // namespace

namespace vcstore {

// Replaces the whole word rather than adding bits: keeping 0x2 after 0x1 leaves 0x2. A kept 0
// reads the same as no row.
void set_view_flags(const std::string& view_uuid, unsigned int flags) {
  ensure_view_flags_table();
  SqliteStmt q(site_db().handle(), "INSERT OR REPLACE INTO view_flags (view_uuid, flags) VALUES (?1, ?2)");
  q.bind_utf8(1, view_uuid).bind(2, static_cast<long long>(flags)).run();
}

}  // namespace vcstore

int adm_get_svch(const char* host, adm_svch_t* handle, int* second_status) {
  if (host == nullptr || handle == nullptr) return TBS_ST_INVALID;
  *handle = nullptr;
  if (second_status != nullptr) *second_status = 0;
  return vcs_call("adm_get_svch", [&]() -> int {
    if (int code = fail_point("adm_get_svch")) return code;
    // Accepts a name for the local host as well as the site's host name. The handle then holds the
    // site's name whichever was given, so that the host comparison in view_get_info matches.
    if (!fileutl_is_localhost(host) && site_host() != host) return TBS_ST_NOT_FOUND;
    *handle = new adm_svch_s{site_host()};
    return 0;
  });
}

int adm_get_direct_svch(const char* host, adm_svch_t* handle, int* error) {
  if (host == nullptr || handle == nullptr || error == nullptr) return TBS_ST_INVALID;
  *handle = nullptr;
  *error = 0;
  return vcs_call("adm_get_direct_svch", [&]() -> int {
    // Stricter than adm_get_svch: the name must equal the site's host name exactly. A mismatch
    // still returns 0, with the error set to 1 and a null handle, so callers must look at more
    // than the return code.
    if (site_host() != host) {
      *error = 1;
      return 0;
    }
    *handle = new adm_svch_s{host};
    return 0;
  });
}

void adm_free_svch(adm_svch_t handle) { delete handle; }

int view_get_info(adm_svch_t handle, const char* storage, view_info_t** info) {
  if (handle == nullptr || storage == nullptr || info == nullptr) return TBS_ST_INVALID;
  *info = nullptr;
  return vcs_call("view_get_info", [&]() -> int {
    ViewRecord view;
    if (!find_view_by_root(storage, view)) return TBS_ST_NOT_FOUND;
    // A handle for another host than the view's is an invalid argument, not a missing view.
    if (view.host != handle->host) return TBS_ST_INVALID;
    const std::vector<ViewEventRow> stored = view_events(view.id);
    std::unique_ptr<view_info_t> out(new view_info_t());
    // One slot more than the stored events, for the creation event put in front. The trailing
    // parentheses zero the array, so fields not set below, such as the creation's flags, are 0.
    // Both blocks stay owned here until filled, so a throw on the way leaks nothing.
    std::unique_ptr<view_event_rec_t[]> events(new view_event_rec_t[stored.size() + 1]());
    const Identity owner = find_user(view.owner);
    // The snapshot bit comes from the kind words, so it is right even when no flags word was ever
    // kept.
    out->flags =
        kept_view_flags(view.uuid) |
        (has_kind_word(view.kind_words, "snapshot") ? static_cast<unsigned int>(VIEW_INFO_SNAPSHOT) : 0u);
    out->created = view.created;
    copy_field(out->creator, view.owner);
    // The owner's present primary group when the user is known, else the group recorded for the
    // view.
    copy_field(out->creator_group, owner.known ? owner.primary_group : view.group);
    copy_field(out->owner, view.owner);
    copy_field(out->group, view.group);
    // Keeps the permission bits only: 0100755 becomes 0755.
    out->mode = static_cast<unsigned int>(view.mode) & 0777u;
    out->text_mode = view.text_mode;
    // The creation event is built from the view's record, not read from the stored events, so the
    // list is never empty.
    view_event_rec_t& creation = events[0];
    creation.kind = kViewEventCreate;
    creation.time = view.created;
    copy_field(creation.user, view.owner);
    copy_field(creation.group, view.group);
    copy_field(creation.host, view.host);
    for (size_t i = 0; i < stored.size(); ++i) {
      // Shifted by one past the creation: stored[0] lands in events[1], and two stored events give
      // a count of 3.
      view_event_rec_t& e = events[i + 1];
      e.kind = stored[i].kind;
      e.flags = static_cast<unsigned int>(stored[i].flags);
      e.time = stored[i].time;
      copy_field(e.user, stored[i].user);
      copy_field(e.group, stored[i].group);
      copy_field(e.host, stored[i].host);
    }
    out->event_count = static_cast<int>(stored.size() + 1);
    // Ownership passes to the caller only now, when nothing more can fail; view_get_info_free
    // releases both blocks.
    out->events = events.release();
    *info = out.release();
    return 0;
  });
}

void view_get_info_free(view_info_t* info) {
  if (info == nullptr) return;
  // The struct holds a plain pointer to its events, so the array has to go before the struct.
  delete[] info->events;
  delete info;
}

int view_getprop(view_handle_t handle, int property, int* value) {
  if (value == nullptr) return TBS_ST_INVALID;
  *value = 0;
  return vcs_call("view_getprop", [&]() -> int {
    ViewRecord view;
    // The view is checked before the property, so a view that is gone answers 1002 even for an
    // unknown property.
    if (int code = handle_view(handle, view)) return code;
    if (property != VIEW_PROP_PRESERVE_VOB_TIMES) return TBS_ST_INVALID;
    *value = has_kind_word(view.kind_words, "snapshot") ? 1 : 0;
    return 0;
  });
}

int view_frz_get_freeze_state(view_handle_t handle, int* state) {
  if (state == nullptr) return TBS_ST_INVALID;
  *state = VIEW_FRZ_NO_LOAD_RULES;
  return vcs_call("view_frz_get_freeze_state", [&]() -> int {
    ViewRecord view;
    if (int code = handle_view(handle, view)) return code;
    // The test aid's value becomes the state here, not the return code, and applies only once the
    // view was found.
    if (int aided = fail_point("view_frz_get_freeze_state.state")) {
      *state = aided;
      return 0;
    }
    // This and the next two early returns of 0 leave the state at "no load rules": no copy area,
    // one that cannot be opened, or one without scopes.
    if (!has_kind_word(view.kind_words, "snapshot")) return 0;
    ws_handle_t area = nullptr;
    if (ws_get_handle(absolute_path(view.storage).c_str(), 0, &area) != 0) return 0;
    std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> hold(area, ws_free_handle);
    char** scopes = nullptr;
    int count = 0;
    if (int code = ws_get_scopes(area, &scopes, &count)) return code;
    // Only the count matters, so the list is freed before the return for an empty one.
    ws_free_scopes(scopes, count);
    if (count == 0) return 0;
    int busy = 0;
    // Asked before the session history, so a load in progress is reported as updating whatever the
    // last recorded status says.
    if (int code = ws_ok_to_load(area, &busy)) return code;
    if (busy) {
      *state = VIEW_FRZ_UPDATING;
      return 0;
    }
    // Newest session first; of two started at the same time, the higher id wins.
    SqliteStmt last(ws_area_db(area).handle(),
                    "SELECT status FROM load_session ORDER BY started DESC, id DESC");
    // No session at all, or one without a status, counts as loaded; only a last session that was
    // stopped or not completed makes the update cancelled.
    const bool cancelled = last.step() && !last.is_null(0) &&
                           (last.int64(0) == WS_SESSION_NOT_COMPLETED || last.int64(0) == WS_SESSION_STOPPED);
    *state = cancelled ? VIEW_FRZ_UPDATE_CANCELLED : VIEW_FRZ_LOADED;
    return 0;
  });
}
