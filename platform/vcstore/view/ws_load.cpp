#include "platform/vcstore/view/ws_load.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_clock.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/area_report.h"
#include "platform/vcstore/view/area_session.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/view/ws_reported_element.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

static_assert(sizeof(ws_attr_t) == 136 && offsetof(ws_attr_t, size) == 88 &&
                  offsetof(ws_attr_t, mtime) == 116,
              "attribute record layout");
static_assert(offsetof(ws_update_t, next_attr) == 8 && offsetof(ws_update_t, xfer_replica) == 152 &&
                  offsetof(ws_update_t, xfer_text) == 168 && offsetof(ws_update_t, prev_replica) == 1192 &&
                  offsetof(ws_update_t, prev_oid) == 1208 && offsetof(ws_update_t, next_replica) == 1224 &&
                  offsetof(ws_update_t, next_oid) == 1240 && offsetof(ws_update_t, skip) == 1512,
              "update record layout");
static_assert(offsetof(ws_wso_t, state) == 10 * sizeof(intptr_t) &&
                  offsetof(ws_wso_t, checked_out) == 13 * sizeof(intptr_t),
              "copy-area object record layout");
static_assert(offsetof(ws_load_observer_t, unvisited) == 10 * sizeof(void*) &&
                  offsetof(ws_load_observer_t, end_session) == 11 * sizeof(void*) &&
                  offsetof(ws_load_observer_t, element) == 12 * sizeof(void*) &&
                  offsetof(ws_load_observer_t, begin_session) == 13 * sizeof(void*) &&
                  offsetof(ws_load_observer_t, renamed) == 15 * sizeof(void*) &&
                  sizeof(ws_load_observer_t) == 16 * sizeof(void*),
              "observer record layout");

namespace vcstore {
namespace {

// The contents of a version, as the update record names them for ws_xfer_recvfile.
const char kContentPrefix[] = "content:";

std::string parent_of(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string leaf_of(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// Whether `path` is `scope` or lies below it ("/" separators, no trailing one).
bool within(const std::string& path, const std::string& scope) {
  return path == scope || (path.size() > scope.size() && path.compare(0, scope.size(), scope) == 0 &&
                           path[scope.size()] == '/');
}

bool within_any(const std::string& path, const std::vector<std::string>& scopes) {
  for (const std::string& s : scopes)
    if (within(path, s)) return true;
  return false;
}

// A scope as the walk takes it: "/" separators, no leading, trailing or repeated ones; 1072 for "..", an
// absolute path or the metadata folder.
std::string walk_scope(const char* scope) {
  if (!scope) throw VcsError(TBS_ST_INVALID, "no scope");
  std::string s;
  for (const char* p = scope; *p; ++p) s += *p == '\\' ? '/' : *p;
  if (!s.empty() && s[0] == '/') throw VcsError(TBS_ST_INVALID, "an absolute scope");
  std::string out, name;
  for (char c : s + "/") {
    if (c != '/') {
      name += c;
      continue;
    }
    if (name == ".." || name == kAreaFolder) throw VcsError(TBS_ST_INVALID, "scope outside the copy area");
    if (!name.empty() && name != ".") out += (out.empty() ? "" : "/") + name;
    name.clear();
  }
  if (out.empty()) throw VcsError(TBS_ST_INVALID, "an empty scope");
  return out;
}

// What the clients hold of a name (the copy area's record of what they applied).
struct ClientRow {
  std::string path;
  int kind = 0;
  std::string element_oid, version_oid;
};

// Steps `q` (the rows of a range of paths, ?1 to ?2, the path its column 0) for each scope and hands every
// row whose path lies under the scope to `take`: a walk of a few names reads their rows, not a whole table
// (a request of thousands of items walks each item). The range from the scope up to the scope and "0" (the
// character after "/") holds the scope and all below it, among names that only begin like it.
template <class Take>
void rows_under(SqliteStmt& q, const std::vector<std::string>& scopes, Take&& take) {
  for (const std::string& scope : scopes) {
    q.reset();
    q.bind_utf8(1, scope).bind_utf8(2, scope + "0");
    while (q.step()) {
      std::string path = q.utf8(0);
      if (within(path, scope)) take(std::move(path));
    }
  }
}

// Sorts rows by path, each path once (scopes may overlap).
template <class Row>
void sort_by_path(std::vector<Row>& rows) {
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.path < b.path; });
  rows.erase(
      std::unique(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.path == b.path; }),
      rows.end());
}

// What the clients hold under the scopes, in path order; every name with `all`.
std::vector<ClientRow> client_rows(SqliteDb& area, const std::vector<std::string>& scopes, bool all) {
  std::vector<ClientRow> rows;
  if (all) {
    SqliteStmt q(area.handle(), "SELECT path, kind, element_oid, version_oid FROM synced ORDER BY path");
    while (q.step()) rows.push_back({q.utf8(0), q.int32(1), q.utf8(2), q.utf8(3)});
    return rows;
  }
  SqliteStmt q(area.handle(),
               "SELECT path, kind, element_oid, version_oid FROM synced WHERE path >= ?1 AND path < ?2");
  rows_under(q, scopes, [&](std::string path) {
    rows.push_back({std::move(path), q.int32(1), q.utf8(2), q.utf8(3)});
  });
  sort_by_path(rows);
  return rows;
}

struct AreaRow {
  bool found = false;
  int kind = 0;
  std::string element_oid, version_oid;
  long long mtime = 0;
};

void uuid_from_text(const std::string& text, tbs_uuid_t* uuid) {
  if (text.empty() || tbs_str_to_uuid(text.c_str(), uuid) != 0) *uuid = TBS_UUID_NULL;
}

int ftype_of(int mtype) {
  return mtype == kMtypeDirElement ? WS_FTYPE_DIRECTORY
         : mtype == kMtypeSymlink  ? WS_FTYPE_SLINK
                                   : WS_FTYPE_FILE;
}

// One walk of ws_load_scopes.
class Walk {
 public:
  Walk(ws_handle_s* handle, AreaSync& sync)
      : handle_(handle), sync_(sync), area_(ws_area_db(handle)), root_(ws_area_root(handle)) {
    char text[TBS_UUID_STR_SIZE];
    if (!find_view_by_uuid(tbs_uuid_to_str(ws_get_view_uuid(handle), text), view_))
      throw VcsError(TBS_ST_NOT_FOUND, "no view for the copy area");
    spec_ = view_config_spec(view_);
    from_view_ = (sync.preferences & WS_LOAD_FROM_VIEW) != 0;
    now_ = site_now();
    const char* hold = std::getenv("VCSTORE_WALK_HOLD");
    if (hold && *hold) hold_ = hold;
  }

  // Walks `scopes` (none: the copy area's load scopes) inside a load session.
  int run(std::vector<std::string> scopes) {
    const std::vector<std::string> load_scopes = config_spec_load_scopes(view_.config_spec);
    const bool whole_area = scopes.empty();
    if (whole_area) scopes = load_scopes;
    const bool take_over = (sync_.preferences & WS_LOAD_TAKE_OVER) != 0;
    const bool follow_up = (sync_.preferences & WS_LOAD_FOLLOW_UP) != 0;
    uint32_t session = follow_up ? open_follow_up_session(ws_area_connection(handle_), take_over)
                                 : open_load_session(area_, take_over);
    if (session == 0) return TBS_ST_OBJECT_LOCKED;
    SessionEnd end{area_, session, kSessionStopped, follow_up};
    // A follow-up walk reads the area's record in one read transaction rather than one for each statement: it
    // is short, and what it reads only tells the client what the area holds now (site_db.h says how a change
    // made meanwhile on the connection lands). Destroyed before the session closes.
    std::optional<RecordReads> reads;
    if (follow_up) reads.emplace(area_);
    ws_load_observer_t* obs = sync_.observer;
    if (obs && obs->begin_session) {
      int stop = 0;
      if (int code = obs->begin_session(obs, session, &stop)) {
        end.state = kSessionNotCompleted;
        return code;
      }
      if (stop) return 0;
    }
    // A walk of the whole area also reports what the clients hold outside every load rule (to unload it):
    // it reads every row, as a walk that loads outside the scopes does. A walk of the view's own record
    // looks only at the names under its scopes, whatever else the clients hold: it reads those rows alone,
    // so that a walk of one name costs the same however many files the clients hold.
    const bool outside = whole_area || (sync_.preferences & WS_LOAD_OUTSIDE_SCOPES) != 0;
    clients_ = client_rows(area_, scopes, outside && !from_view_);
    if (from_view_) {
      walk_view(scopes);
    } else {
      for (const std::string& scope : scopes) {
        VobRecord vob;
        long long element = 0;
        // Scopes may overlap: each walk looks for loops of its own, and an element one of them reported is
        // not reported again.
        met_.clear();
        if (resolve_area_path(scope, vob, element)) walk_vob(vob, element, scope);
        if (stopped_) return 0;
      }
      report_unvisited(scopes);
      if (!stopped_ && whole_area) report_unloaded(load_scopes);
      if (!stopped_ && (sync_.preferences & WS_LOAD_OUTSIDE_SCOPES)) report_outside(scopes, load_scopes);
    }
    if (stopped_) return 0;
    if (obs && obs->end_session) {
      int stop = 0;
      obs->end_session(obs, &stop);
    }
    // The session stays open for the commit of what the clients apply; the area is free again.
    reads.reset();
    end.armed = false;
    if (follow_up) {
      close_walk_session(area_, session, kSessionCompleted);
    } else {
      release_load_session(area_, session);
    }
    return 0;
  }

  // One change of a namespace operation: the clients' record follows a rename at once; an observer hears of
  // the change inside a session of its own.
  int report_change(const NameChange& change) {
    hold_.clear();
    if (change.kind == NameChange::kRenamed) rename_client_rows(change.from, change.to);
    ws_load_observer_t* obs = sync_.observer;
    if (!obs || change.kind == NameChange::kTouched) return 0;
    // The operation has happened: its report never waits for another update.
    uint32_t session = open_load_session(area_, true);
    SessionEnd end{area_, session, kSessionStopped};
    if (obs->begin_session) {
      int stop = 0;
      if (int code = obs->begin_session(obs, session, &stop)) {
        end.state = kSessionNotCompleted;
        return code;
      }
      if (stop) return 0;
    }
    clients_ = client_rows(area_, {change.kind == NameChange::kRemoved ? change.from : change.to}, false);
    switch (change.kind) {
      case NameChange::kMade: {
        VobRecord vob;
        long long element = 0;
        if (resolve_area_path(change.to, vob, element)) {
          ObjectRow e = object_row(vob, element);
          long long next = 0;
          if (e.mtype != kMtypeSymlink) {
            AreaRow loaded = area_row(change.to);
            next = from_view_ && loaded.found
                       ? dbid_of_oid(vob, loaded.version_oid)
                       : select_version(vob, spec_, change.to, element, view_.uuid).version;
          }
          const ClientRow* held = client(change.to);
          report(&vob, element, e.mtype, change.to, held ? held->version_oid : "", next);
        }
        break;
      }
      case NameChange::kRenamed:
      case NameChange::kScopeRenamed:
        if (obs->renamed) {
          std::string src_dir = parent_of(change.from), src_leaf = leaf_of(change.from);
          std::string dst_dir = parent_of(change.to), dst_leaf = leaf_of(change.to);
          int stop = 0;
          obs->renamed(obs, src_dir.c_str(), src_leaf.c_str(), dst_dir.c_str(), dst_leaf.c_str(),
                       change.quiet || change.kind == NameChange::kScopeRenamed ? 1 : 0, &stop);
          stopped_ = stop != 0;
        }
        break;
      case NameChange::kRemoved: {
        std::vector<std::string> gone;
        for (const ClientRow& held : clients_)
          if (within(held.path, change.from)) gone.push_back(held.path);
        // Deepest first, so that each name is unloaded before its folder.
        std::reverse(gone.begin(), gone.end());
        for (const std::string& path : gone) {
          if (stopped_) break;
          std::string dir = parent_of(path), leaf = leaf_of(path);
          ws_wso_t wso{};
          wso.dir = dir.c_str();
          wso.leaf = leaf.c_str();
          wso.state = WS_WSO_UNLOAD;
          if (obs->unvisited) {
            int stop = 0;
            obs->unvisited(obs, &wso, &stop);
            stopped_ = stop != 0;
          }
        }
        break;
      }
      case NameChange::kTouched: break;
    }
    if (stopped_) return 0;
    if (obs->end_session) {
      int stop = 0;
      obs->end_session(obs, &stop);
    }
    end.state = kSessionCompleted;
    return 0;
  }

 private:
  void rename_client_rows(const std::string& from, const std::string& to) {
    SqliteDb::Transaction t(area_);
    SqliteStmt drop(area_.handle(),
                    "DELETE FROM synced WHERE path >= ?1 AND path < ?1 || '0' AND (path = ?1 OR substr(path, "
                    "1, ?2) = ?1 || '/')");
    drop.bind_utf8(1, to).bind(2, static_cast<long long>(to.size()) + 1).run();
    SqliteStmt q(area_.handle(),
                 "UPDATE synced SET path = ?2 || substr(path, ?3) WHERE path >= ?1 AND path < ?1 || '0' AND "
                 "(path = ?1 OR substr(path, 1, ?3) = ?1 || '/')");
    q.bind_utf8(1, from).bind_utf8(2, to).bind(3, static_cast<long long>(from.size()) + 1).run();
    t.commit();
  }

  // Ends the session as stopped (or with the state set) unless the walk got through; a follow-up walk's
  // session goes as close_walk_session says.
  struct SessionEnd {
    SqliteDb& area;
    uint32_t session;
    int state;
    bool follow_up = false;
    bool armed = true;
    ~SessionEnd() {
      if (!armed) return;
      try {
        if (follow_up) {
          close_walk_session(area, session, state);
        } else {
          end_load_session(area, session, state);
        }
      } catch (...) {
      }
    }
  };

  // The reads of an area's record in one read transaction, from its making to its end.
  class RecordReads {
   public:
    explicit RecordReads(SqliteDb& area) : area_(area) {
      area_.begin_read_snapshot();
      // Inside a scope that reads the area in a snapshot already, the session's opening ended that snapshot:
      // a new one begins.
      area_.resume_read_snapshot();
    }
    ~RecordReads() { area_.end_read_snapshot(); }
    RecordReads(const RecordReads&) = delete;
    RecordReads& operator=(const RecordReads&) = delete;

   private:
    SqliteDb& area_;
  };

  const ClientRow* client(const std::string& path) const {
    auto it = std::lower_bound(clients_.begin(), clients_.end(), path,
                               [](const ClientRow& r, const std::string& p) { return r.path < p; });
    return it != clients_.end() && it->path == path ? &*it : nullptr;
  }

  AreaRow area_row(const std::string& rel) {
    SqliteStmt q(area_.handle(), "SELECT kind, element_oid, version_oid, mtime FROM loaded WHERE path = ?1");
    q.bind_utf8(1, rel);
    AreaRow row;
    if (!q.step()) return row;
    row.found = true;
    row.kind = q.int32(0);
    row.element_oid = q.utf8(1);
    row.version_oid = q.utf8(2);
    row.mtime = q.int64(3);
    return row;
  }

  // The view's checkout of the element, if any.
  bool checkout_here(const VobRecord& vob, long long element, CheckoutRow& out) {
    for (const CheckoutRow& c : checkouts_of(vob, element))
      if (c.view_uuid == view_.uuid) {
        out = c;
        return true;
      }
    return false;
  }

  void walk_vob(const VobRecord& vob, long long element, const std::string& rel) {
    if (stopped_) return;
    if (!met_.insert({vob.storage, element}).second)
      throw VcsError(TBS_ST_ERROR, "the walk met an element twice");
    ObjectRow e = object_row(vob, element);
    long long next = 0;
    if (e.mtype != kMtypeSymlink) {
      next = select_version(vob, spec_, rel, element, view_.uuid).version;
      if (!next) return;
    }
    if (!visited_.count(rel)) {
      const ClientRow* held = client(rel);
      report(&vob, element, e.mtype, rel, held && !held->version_oid.empty() ? held->version_oid : "", next);
    }
    if (e.mtype != kMtypeDirElement) return;
    for (long long child : visible_children(vob, element)) {
      walk_vob(vob, child, rel + "/" + object_row(vob, child).name);
      if (stopped_) return;
    }
  }

  // The view's own loaded names under the scopes, then the names the clients hold that it has not loaded.
  void walk_view(const std::vector<std::string>& scopes) {
    struct Loaded {
      std::string path, version_oid;
    };
    std::vector<Loaded> rows;
    {
      SqliteStmt q(area_.handle(), "SELECT path, version_oid FROM loaded WHERE path >= ?1 AND path < ?2");
      rows_under(q, scopes, [&](std::string path) { rows.push_back({std::move(path), q.utf8(1)}); });
    }
    sort_by_path(rows);
    for (const Loaded& row : rows) {
      VobRecord vob;
      long long element = 0;
      if (!resolve_area_path(row.path, vob, element)) continue;
      ObjectRow e = object_row(vob, element);
      long long version = e.mtype == kMtypeSymlink ? 0 : dbid_of_oid(vob, row.version_oid);
      report(&vob, element, e.mtype, row.path, e.mtype == kMtypeSymlink ? e.oid : row.version_oid, version);
      if (stopped_) return;
    }
    // A name the clients hold is loaded when the rows just read name it: the same read as the walk's own.
    auto loaded = [&rows](const std::string& path) {
      auto it = std::lower_bound(rows.begin(), rows.end(), path,
                                 [](const Loaded& r, const std::string& p) { return r.path < p; });
      return it != rows.end() && it->path == path;
    };
    for (const ClientRow& held : clients_) {
      if (!within_any(held.path, scopes) || loaded(held.path)) continue;
      VobRecord vob;
      long long element = 0;
      bool known = resolve_area_path(held.path, vob, element);
      report(known ? &vob : nullptr, known ? element : 0, held.kind, held.path, "", 0);
      if (stopped_) return;
    }
  }

  // The names the copy area's record holds under the scopes that the clients' record does not: an element
  // made through the view (the making records it, and tells the clients in its own answer) that another user
  // removed or moved since. Such a name leaves the record at the next walk as one the clients hold does.
  std::vector<ClientRow> recorded_only(const std::vector<std::string>& scopes) {
    std::vector<ClientRow> rows;
    SqliteStmt q(area_.handle(), "SELECT path, kind, element_oid FROM loaded WHERE path >= ?1 AND path < ?2");
    rows_under(q, scopes, [&](std::string path) {
      if (client(path) == nullptr) rows.push_back({std::move(path), q.int32(1), q.utf8(2), ""});
    });
    sort_by_path(rows);
    return rows;
  }

  // The names the clients hold, or the copy area's record alone, under the walked scopes that the walk did
  // not meet, in path order.
  void report_unvisited(const std::vector<std::string>& scopes) {
    ws_load_observer_t* obs = sync_.observer;
    const std::vector<ClientRow> recorded = recorded_only(scopes);
    std::vector<const ClientRow*> rows;
    for (const ClientRow& held : clients_) rows.push_back(&held);
    for (const ClientRow& held : recorded) rows.push_back(&held);
    std::sort(rows.begin(), rows.end(),
              [](const ClientRow* a, const ClientRow* b) { return a->path < b->path; });
    for (const ClientRow* row : rows) {
      const ClientRow& held = *row;
      if (stopped_) return;
      if (visited_.count(held.path) || !within_any(held.path, scopes)) continue;
      std::string dir = parent_of(held.path), leaf = leaf_of(held.path);
      ws_wso_t wso{};
      wso.dir = dir.c_str();
      wso.leaf = leaf.c_str();
      wso.state = WS_WSO_UNLOAD;
      VobRecord vob;
      long long element = 0;
      CheckoutRow co;
      wso.checked_out = resolve_area_path(held.path, vob, element) && checkout_here(vob, element, co) ? 1 : 0;
      if (obs && obs->unvisited) {
        int stop = 0;
        obs->unvisited(obs, &wso, &stop);
        stopped_ = stop != 0;
      }
    }
  }

  // On a walk of the whole copy area, the names the clients hold that no load rule reaches any more (outside
  // every scope and on the way to none) are unloaded, deepest first so that each name goes before its folder.
  void report_unloaded(const std::vector<std::string>& load_scopes) {
    ws_load_observer_t* obs = sync_.observer;
    for (auto held = clients_.rbegin(); held != clients_.rend() && !stopped_; ++held) {
      if (visited_.count(held->path) || within_any(held->path, load_scopes)) continue;
      bool leads_to_scope = false;
      for (const std::string& scope : load_scopes)
        leads_to_scope = leads_to_scope || within(scope, held->path);
      if (leads_to_scope) continue;
      visited_.insert(held->path);
      std::string dir = parent_of(held->path), leaf = leaf_of(held->path);
      ws_wso_t wso{};
      wso.dir = dir.c_str();
      wso.leaf = leaf.c_str();
      wso.state = WS_WSO_UNLOAD;
      VobRecord vob;
      long long element = 0;
      CheckoutRow co;
      wso.checked_out =
          resolve_area_path(held->path, vob, element) && checkout_here(vob, element, co) ? 1 : 0;
      if (obs && obs->unvisited) {
        int stop = 0;
        obs->unvisited(obs, &wso, &stop);
        stopped_ = stop != 0;
      }
    }
  }

  // The names the clients hold outside every load scope (and outside the walked ones): reported with what
  // the view selects for them now, for the observer to decide.
  void report_outside(const std::vector<std::string>& scopes, const std::vector<std::string>& load_scopes) {
    for (const ClientRow& held : clients_) {
      if (stopped_) return;
      if (visited_.count(held.path) || within_any(held.path, scopes) || within_any(held.path, load_scopes))
        continue;
      VobRecord vob;
      long long element = 0;
      bool known = resolve_area_path(held.path, vob, element);
      long long next = 0;
      int mtype = held.kind;
      if (known) {
        mtype = object_row(vob, element).mtype;
        if (mtype != kMtypeSymlink) next = select_version(vob, spec_, held.path, element, view_.uuid).version;
      }
      report(known ? &vob : nullptr, element, mtype, held.path, held.version_oid, next);
    }
  }

  // Builds the element record of one element and hands it to the observer. `vob` is NULL for a name no
  // repository knows any more; `next` 0 for none (a link counts as its own element).
  void report(const VobRecord* vob, long long element, int mtype, const std::string& rel,
              const std::string& prev_oid, long long next) {
    visited_.insert(rel);
    ws_update_t update;
    std::memset(&update, 0, sizeof update);
    view_fhandle_s version_fh{}, target_fh{};
    std::string target_leaf;
    update.next_attr.ftype = ftype_of(mtype);
    tbs_uuid_t replica = TBS_UUID_NULL;
    if (vob) uuid_from_text(vob->replica_uuid, &replica);
    if (!prev_oid.empty()) {
      oid_from_text(prev_oid, &update.prev_oid);
      update.prev_replica = replica;
    }
    version_fh.vob_uuid = replica;
    version_fh.words[0] = static_cast<uint32_t>(element);
    if (vob && element) {
      ObjectRow e = object_row(*vob, element);
      CheckoutRow co;
      bool checked_out = checkout_here(*vob, element, co);
      if (checked_out) {
        update.flags |= WS_UPD_CHECKED_OUT;
        std::string co_oid = object_row(*vob, co.version).oid;
        std::string pred_oid = co.pred ? object_row(*vob, co.pred).oid : std::string();
        const ClientRow* held = client(rel);
        std::string held_oid = held ? held->version_oid : std::string();
        if (held_oid != co_oid && held_oid != pred_oid) update.flags |= WS_UPD_REFRESH;
      }
      if (mtype == kMtypeSymlink) {
        update.flags |= WS_UPD_SLINK;
        SqliteStmt q(vob_meta_db(vob->storage).handle(), "SELECT link_text FROM element WHERE dbid = ?1");
        q.bind(1, element);
        target_leaf = q.step() ? q.utf8(0) : std::string();
        oid_from_text(e.oid, &update.next_oid);
        update.next_replica = replica;
        update.next_attr.mode = 0777;
        update.next_attr.size = static_cast<int64_t>(target_leaf.size());
        AreaRow loaded = area_row(rel);
        update.next_attr.mtime = static_cast<int32_t>(sync_.ptime && loaded.found ? loaded.mtime : now_);
        VobRecord target_vob;
        long long target = 0;
        std::string target_rel;
        if (follow_area_link(root_, rel, target_vob, target, target_rel) == 0) {
          uuid_from_text(target_vob.replica_uuid, &target_fh.vob_uuid);
          target_fh.words[0] = static_cast<uint32_t>(target);
        }
      } else if (next) {
        VersionRow v = version_row(*vob, next);
        oid_from_text(object_row(*vob, next).oid, &update.next_oid);
        update.next_replica = replica;
        version_fh.words[1] = static_cast<uint32_t>(next);
        update.next_attr.mode = mtype == kMtypeDirElement ? 0775 : checked_out ? 0644 : 0444;
        update.next_attr.size = mtype == kMtypeDirElement ? 0 : v.size;
        update.next_attr.mtime = static_cast<int32_t>(sync_.ptime ? v.time : now_);
        if (mtype == kMtypeFileElement && !checked_out && !v.content.empty()) {
          update.xfer_replica = replica;
          std::string text = kContentPrefix + v.content;
          std::memcpy(update.xfer_text, text.c_str(), text.size() + 1);
        }
      }
    }
    std::string dir = parent_of(rel), leaf = leaf_of(rel);
    ws_elem_t record{};
    record.update = &update;
    record.version_fh = &version_fh;
    record.dir = dir.c_str();
    record.leaf = leaf.c_str();
    record.object = nullptr;
    record.target_fh = &target_fh;
    record.target_leaf = target_leaf.c_str();
    ws_load_observer_t* obs = sync_.observer;
    if (obs && obs->element) {
      int stop = 0;
      // The observer's calls for the element look at its name once between them (ws_reported_element.h).
      const WsReportedElement reported(root_, rel);
      obs->element(obs, rel.c_str(), &record, &stop);
      stopped_ = stop != 0;
    }
    hold_once();
  }

  // Test aid: with VCSTORE_WALK_HOLD naming a file, the first element's report is followed by a wait (on the
  // scaled clock, an hour at most) until that file exists.
  void hold_once() {
    if (hold_.empty() || held_) return;
    held_ = true;
    double until = vcstore_clock_seconds() + 3600;
    struct stat st;
    while (::stat(hold_.c_str(), &st) != 0 && vcstore_clock_seconds() < until) vcstore_sleep(1);
  }

  ws_handle_s* handle_;
  AreaSync& sync_;
  SqliteDb& area_;
  std::string root_;
  ViewRecord view_;
  ConfigSpec spec_;
  bool from_view_ = false;
  long long now_ = 0;
  std::vector<ClientRow> clients_;
  std::set<std::string> visited_;
  std::set<std::pair<std::string, long long>> met_;
  bool stopped_ = false;
  std::string hold_;
  bool held_ = false;
};

template <class Body>
int with_sync(const char* name, ws_handle_t handle, Body&& body) {
  if (!handle) return TBS_ST_INVALID;
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    return body(ws_area_sync(handle));
  });
}

}  // namespace

int report_name_change(ws_handle_s* handle, const NameChange& change) {
  Walk walk(handle, ws_area_sync(handle));
  return walk.report_change(change);
}

}  // namespace vcstore

using namespace vcstore;

int ws_set_load_observer(ws_handle_t handle, ws_load_observer_t* observer) {
  return with_sync("ws_set_load_observer", handle, [&](AreaSync& sync) -> int {
    sync.observer = observer;
    return 0;
  });
}

int ws_set_load_preferences(ws_handle_t handle, uint32_t preferences, int) {
  return with_sync("ws_set_load_preferences", handle, [&](AreaSync& sync) -> int {
    sync.preferences = preferences;
    return 0;
  });
}

int ws_set_ptime_prop(ws_handle_t handle, int preserve) {
  return with_sync("ws_set_ptime_prop", handle, [&](AreaSync& sync) -> int {
    sync.ptime = preserve ? 1 : 0;
    return 0;
  });
}

int ws_get_num_loaded(ws_handle_t handle, int* count) {
  if (!count) return TBS_ST_INVALID;
  *count = 0;
  return with_sync("ws_get_num_loaded", handle, [&](AreaSync&) -> int {
    SqliteStmt q(ws_area_db(handle).handle(), "SELECT count(*) FROM loaded");
    *count = q.step() ? q.int32(0) : 0;
    return 0;
  });
}

int ws_load_scopes(ws_handle_t handle, const char* const* scopes, int count) {
  if (count < 0 || (count > 0 && !scopes)) return TBS_ST_INVALID;
  return with_sync("ws_load_scopes", handle, [&](AreaSync& sync) -> int {
    ws_area_for_change(handle);
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back(walk_scope(scopes[i]));
    Walk walk(handle, sync);
    return walk.run(list);
  });
}

int ws_get_idstr(const tbs_uuid_t* replica, const tbs_oid_t* oid, char* buffer, size_t size) {
  if (!replica || !oid || !buffer || size == 0) return TBS_ST_INVALID;
  buffer[0] = '\0';
  return vcs_call("ws_get_idstr", [&]() -> int {
    char replica_text[TBS_UUID_STR_SIZE], oid_text[TBS_UUID_STR_SIZE];
    VobRecord vob;
    if (!find_vob_by_replica(tbs_uuid_to_str(replica, replica_text), vob)) return TBS_ST_NOT_FOUND;
    long long dbid = dbid_of_oid(vob, tbs_oid_to_str(oid, oid_text));
    ObjectRow row;
    if (!dbid || !find_object_row(vob, dbid, row)) return TBS_ST_NOT_FOUND;
    std::string text = "\\";
    if (row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion) {
      text = version_id(vob, dbid);
      for (char& c : text)
        if (c == '/') c = '\\';
    }
    return copy_text_out(text, size, buffer, TBS_ST_INVALID);
  });
}

view_handle_t ws_get_view_handle(ws_handle_t handle, int) {
  if (!handle) return nullptr;
  view_handle_t out = nullptr;
  vcs_call("ws_get_view_handle", [&]() -> int {
    AreaSync& sync = ws_area_sync(handle);
    if (!sync.view) {
      char text[TBS_UUID_STR_SIZE];
      auto* made = new view_handle_s{tbs_uuid_to_str(ws_get_view_uuid(handle), text), false};
      // The copy-area handle owns the view handle, never the other way round.
      made->area = std::shared_ptr<ws_handle_s>(handle, [](ws_handle_s*) {});
      sync.view = std::unique_ptr<view_handle_s, void (*)(view_handle_s*)>(made, view_free_handle);
    }
    out = sync.view.get();
    return 0;
  });
  return out;
}

int ws_get_load_session_state(ws_handle_t handle, uint32_t session, int* state) {
  if (!state) return TBS_ST_INVALID;
  return with_sync("ws_get_load_session_state", handle, [&](AreaSync&) -> int {
    int found = load_session_state(ws_area_db(handle), session);
    if (found < 0) return TBS_ST_NOT_FOUND;
    *state = found;
    return 0;
  });
}
