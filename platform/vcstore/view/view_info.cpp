#include "platform/vcstore/view/view_info.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct adm_svch_s {
  std::string host;
};

namespace {

// The record handed out and the texts it points into.
struct OwnedViewInfo {
  view_info_t info{};
  std::deque<std::string> texts;
  std::vector<view_access_event_t> events;
  const char* keep(const std::string& text) {
    texts.push_back(text);
    return texts.back().c_str();
  }
};

// The records handed out, by their address, until they are freed.
std::map<view_info_t*, std::unique_ptr<OwnedViewInfo>>& handed_out() {
  static auto* m = new std::map<view_info_t*, std::unique_ptr<OwnedViewInfo>>;
  return *m;
}

std::mutex& handed_out_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

namespace vcstore {
namespace {

void ensure_view_info_tables() {
  site_db().exec_script(
      "CREATE TABLE IF NOT EXISTS view_flags (view_uuid TEXT PRIMARY KEY, flags INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS view_access (id INTEGER PRIMARY KEY, view_uuid TEXT NOT NULL, "
      "kind INTEGER NOT NULL, flags INTEGER NOT NULL, time INTEGER NOT NULL, user TEXT NOT NULL, "
      "grp TEXT NOT NULL, host TEXT NOT NULL);");
}

// The view whose storage, as the registry hands it out, is `storage`.
bool view_of_storage(const std::string& storage, ViewRecord& out) {
  const std::string wanted = slash_path(storage.c_str());
  std::vector<std::string> uuids;
  SqliteStmt q(site_db().handle(), "SELECT uuid, storage FROM view ORDER BY id");
  while (q.step()) {
    if (slash_path(absolute_path(q.utf8(1)).c_str()) == wanted) uuids.push_back(q.utf8(0));
  }
  return !uuids.empty() && find_view_by_uuid(uuids.front(), out);
}

}  // namespace

void set_view_flags(const std::string& view_uuid, uint32_t flags) {
  ensure_view_info_tables();
  SqliteStmt q(site_db().handle(), "INSERT OR REPLACE INTO view_flags (view_uuid, flags) VALUES (?1, ?2)");
  q.bind_utf8(1, view_uuid).bind(2, static_cast<long long>(flags)).run();
}

void add_view_access(const std::string& view_uuid, int kind, uint32_t flags, long long time,
                     const std::string& user, const std::string& group, const std::string& host) {
  ensure_view_info_tables();
  SqliteStmt q(site_db().handle(),
               "INSERT INTO view_access (view_uuid, kind, flags, time, user, grp, host) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  q.bind_utf8(1, view_uuid).bind(2, kind).bind(3, static_cast<long long>(flags)).bind(4, time);
  q.bind_utf8(5, user).bind_utf8(6, group).bind_utf8(7, host).run();
}

}  // namespace vcstore

using namespace vcstore;

int adm_get_svch(const char* host, adm_svch_t* svch, int* second_status) {
  if (!host || !svch) return TBS_ST_INVALID;
  *svch = nullptr;
  if (second_status) *second_status = 0;
  return vcs_call("adm_get_svch", [&]() -> int {
    if (int code = fail_point("adm_get_svch")) return code;
    if (!fileutl_is_localhost(host) && std::string(host) != site_host()) return TBS_ST_NOT_FOUND;
    *svch = new adm_svch_s{host};
    return 0;
  });
}

void adm_free_svch(adm_svch_t svch) { delete svch; }

int view_get_info(adm_svch_t svch, const char* storage, view_info_t** info) {
  if (!svch || !storage || !info) return TBS_ST_INVALID;
  *info = nullptr;
  return vcs_call("view_get_info", [&]() -> int {
    if (int code = fail_point("view_get_info")) return code;
    ViewRecord view;
    if (!view_of_storage(storage, view)) return TBS_ST_NOT_FOUND;
    ensure_view_info_tables();
    auto owned = std::make_unique<OwnedViewInfo>();
    view_info_t& out = owned->info;
    SqliteStmt f(site_db().handle(), "SELECT flags FROM view_flags WHERE view_uuid = ?1");
    f.bind_utf8(1, view.uuid);
    out.flags = f.step() ? static_cast<uint32_t>(f.int64(0)) : 0;
    out.created = view.created;
    out.creator = owned->keep(view.owner);
    out.creator_group = owned->keep(view.group);
    out.mode = static_cast<uint32_t>(view.mode);
    out.owner = owned->keep(view.owner);
    out.group = owned->keep(view.group);
    owned->events.push_back(
        {0, 0, view.created, owned->keep(view.owner), owned->keep(view.group), owned->keep(view.host)});
    SqliteStmt q(
        site_db().handle(),
        "SELECT kind, flags, time, user, grp, host FROM view_access WHERE view_uuid = ?1 ORDER BY id");
    q.bind_utf8(1, view.uuid);
    while (q.step()) {
      owned->events.push_back({q.int32(0), static_cast<uint32_t>(q.int64(1)), q.int64(2),
                               owned->keep(q.utf8(3)), owned->keep(q.utf8(4)), owned->keep(q.utf8(5))});
    }
    out.event_count = static_cast<int>(owned->events.size());
    out.events = owned->events.data();
    *info = &owned->info;
    std::lock_guard<std::mutex> lock(handed_out_mutex());
    handed_out()[*info] = std::move(owned);
    return 0;
  });
}

void view_get_info_free(view_info_t* info) {
  std::lock_guard<std::mutex> lock(handed_out_mutex());
  handed_out().erase(info);
}
