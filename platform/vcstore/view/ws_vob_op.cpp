/*
 * Keeps a copy area's records and load scopes in step with repository changes, and passes word of
 * each change to a process-wide set of handlers. Operations reach the records through update_name
 * and update_scopes, which prefer an installed callback and otherwise call the matching ws_
 * function directly. The ws_ functions that change an area share one wrapper, which checks the
 * handle and the right to change the view before their body runs. Two further calls only compute
 * scope lists, and hand them out as heap arrays that the caller releases with
 * ws_free_expand_scopes.
 */
#include "platform/vcstore/view/ws_vob_op.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/area_report.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/copy_area_rename.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// Zero-initialised, so until a set is installed each handler is null: notifications do nothing and
// updates go straight to the ws_ functions.
ws_vob_op_handlers_t g_handlers = {};
void* g_user = nullptr;

// A list of texts from the libraries' heap, as the ws_ callers release it.
char** heap_list(const std::vector<std::string>& texts) {
  // An empty list still gets one slot, so the caller receives a non-null array with a count of 0,
  // and null from calloc can only mean that memory ran out.
  auto** list = static_cast<char**>(std::calloc(texts.size() ? texts.size() : 1, sizeof(char*)));
  if (!list) throw std::bad_alloc();
  for (size_t i = 0; i < texts.size(); ++i) {
    list[i] = strdup(texts[i].c_str());
    if (!list[i]) {
      // Only the first i entries have been filled, so exactly those are released along with the
      // array before throwing.
      ws_free_expand_scopes(list, static_cast<unsigned>(i));
      throw std::bad_alloc();
    }
  }
  return list;
}

// Whether the view still shows an element at `scope` (a path below the copy-area root).
bool visible(const std::string& scope, const ViewRecord& view, const ConfigSpec& spec) {
  VobRecord vob;
  long long element = 0;
  if (!resolve_area_path(scope, vob, element)) return false;
  // The repository root itself is always there.
  std::string tag = vob.tag;
  // The tag may be written with backslashes while scopes use "/", so a tag "\proj" has to become
  // "/proj" before it can match the scope "proj".
  for (char& c : tag)
    if (c == '\\') c = '/';
  if ("/" + scope == tag) return true;
  int mtype = object_row(vob, element).mtype;
  // A symlink counts as visible once its path resolves; anything else also needs a version
  // selected by the config spec, where 0 means that none was.
  return mtype == kMtypeSymlink || select_version(vob, spec, scope, element, view.uuid).version != 0;
}

}  // namespace

void notify_loaded(const std::string& root, const std::string& path, int kind) {
  // The strings are lent for the duration of the call, so a handler that keeps a path must copy
  // it.
  if (g_handlers.loaded) g_handlers.loaded(g_user, root.c_str(), path.c_str(), kind);
}
void notify_removed(const std::string& root, const std::string& path) {
  if (g_handlers.removed) g_handlers.removed(g_user, root.c_str(), path.c_str());
}
void notify_renamed(const std::string& root, const std::string& from, const std::string& to) {
  if (g_handlers.renamed) g_handlers.renamed(g_user, root.c_str(), from.c_str(), to.c_str());
}
void notify_changed(const std::string& root, const std::string& path) {
  if (g_handlers.changed) g_handlers.changed(g_user, root.c_str(), path.c_str());
}

int update_name(int op, ws_handle_t area, const std::string& from, const std::string& to, int kind) {
  // The null side tells ws_update_name what happened: no `from` means made, no `to` means removed.
  // Other operations pass both names, and a touched name passes the same one twice.
  const char* f = op == WS_NAME_MADE ? nullptr : from.c_str();
  const char* t = op == WS_NAME_REMOVED ? nullptr : to.c_str();
  if (g_handlers.name_update) return g_handlers.name_update(g_user, op, area, f, t, kind, 0, nullptr);
  return ws_update_name(area, f, t, kind, 0, nullptr);
}

int update_scopes(ws_handle_t area, const std::string& from, const std::string& to) {
  bool any = false;
  // Looks for a scope equal to `from` or below it. With none, the function answers 0 without
  // calling the callback or ws_rename_scope, so no rename is reported either.
  for (const std::string& scope : area_load_scopes(area))
    if (fileutl_pname_equal_or_parent(from.c_str(), scope.c_str())) any = true;
  if (!any) return 0;
  if (g_handlers.scope_rename)
    return g_handlers.scope_rename(g_user, area, from.c_str(), to.c_str(), 0, nullptr);
  return ws_rename_scope(area, from.c_str(), to.c_str(), 0, nullptr);
}

}  // namespace vcstore

using namespace vcstore;

extern "C" int ws_vob_op_set_update_handlers(const ws_vob_op_handlers_t* handlers, void* user,
                                             ws_vob_op_handlers_t* previous, void** previous_user) {
  // The old set and its user value are copied out before being overwritten, so a caller can put
  // them back later with a second call.
  if (previous) *previous = g_handlers;
  if (previous_user) *previous_user = g_user;
  // The whole set is replaced rather than merged: a member left null in the new set switches off
  // the handler that was there. Passing null clears the user value too.
  g_handlers = handlers ? *handlers : ws_vob_op_handlers_t{};
  g_user = handlers ? user : nullptr;
  return 0;
}

namespace {

// A path below the copy-area root with "/" separators and no leading or trailing one; 1072 for "..", "", the
// metadata folder.
std::string area_name(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  while (!s.empty() && s.back() == '/') s.pop_back();
  // Tested after separators are unified and trailing ones dropped, so "src\lib/" passes as
  // "src/lib" and "/" fails as empty. ".." is refused only as a whole component: "a/../b" and
  // "a/.." fail, while "a/..b" passes.
  if (s.empty() || s[0] == '/' || s == ".." || s.rfind("../", 0) == 0 ||
      s.find("/../") != std::string::npos || (s.size() >= 3 && s.compare(s.size() - 3, 3, "/..") == 0) ||
      names_area_metadata(s))
    throw VcsError(TBS_ST_INVALID, "a name outside the copy area");
  return s;
}

// Every call here changes the area: refused (1006) before anything changes unless the identity may change
// its view.
template <class Body>
int with_area_handle(const char* name, ws_handle_t area, Body&& body) {
  if (!area) return TBS_ST_INVALID;
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    // Has to run before body(). Its result is not read, so a refusal can stop the change only by
    // leaving as an exception.
    ws_area_for_change(area);
    return body();
  });
}

}  // namespace

extern "C" int ws_update_name(ws_handle_t area, const char* from, const char* to, int, int quiet, void*) {
  return with_area_handle("ws_update_name", area, [&]() -> int {
    NameChange change;
    if (from && to) {
      change.from = area_name(from);
      change.to = area_name(to);
      // Names are compared after area_name, so "a\b" and "a/b/" count as the same name and give a
      // touch, not a rename.
      change.kind = change.from == change.to ? NameChange::kTouched : NameChange::kRenamed;
    } else if (to) {
      change.to = area_name(to);
      change.kind = NameChange::kMade;
    } else if (from) {
      change.from = area_name(from);
      change.kind = NameChange::kRemoved;
    } else {
      return TBS_ST_INVALID;
    }
    change.quiet = quiet != 0;
    return report_name_change(area, change);
  });
}

extern "C" int ws_update_obj(ws_handle_t area, const char* path, const tbs_oid_t* oid, int) {
  return with_area_handle("ws_update_obj", area, [&]() -> int {
    std::string rel = area_name(path);
    SqliteDb& db = ws_area_db(area);
    if (!oid) {
      // Removes the record of exactly this path; records of names below it are left as they are.
      SqliteStmt q(db.handle(), "DELETE FROM loaded WHERE path = ?1");
      q.bind_utf8(1, rel).run();
      return 0;
    }
    VobRecord vob;
    long long element = 0;
    if (!resolve_area_path(rel, vob, element)) return TBS_ST_NOT_FOUND;
    char text[TBS_UUID_STR_SIZE];
    long long version = dbid_of_oid(vob, tbs_oid_to_str(oid, text));
    VersionRow v;
    // An identifier unknown to the repository gives 0, and a version that belongs to a different
    // element is refused, so a record can't pair a path with another element's version.
    if (!version || !find_version_row(vob, version, v) || v.element != element) return TBS_ST_INVALID;
    // Changes only a row that already exists; a path without a record gains none here, and the
    // row's remaining columns keep their values.
    SqliteStmt q(db.handle(), "UPDATE loaded SET version_oid = ?2, size = ?3, mtime = ?4 WHERE path = ?1");
    q.bind_utf8(1, rel).bind_utf8(2, text).bind(3, v.size).bind(4, v.time).run();
    return 0;
  });
}

extern "C" int ws_rename_scope(ws_handle_t area, const char* from, const char* to, int, void*) {
  return with_area_handle("ws_rename_scope", area, [&]() -> int {
    std::string f = area_name(from), t = area_name(to);
    std::vector<std::string> scopes = area_load_scopes(area);
    // The scope list is stored only if a scope was really rewritten, but the rename is reported
    // below in either case.
    if (rename_scope_paths(scopes, f, t)) set_area_load_scopes(area, scopes, true);
    NameChange change;
    change.kind = NameChange::kScopeRenamed;
    change.from = f;
    change.to = t;
    change.quiet = true;
    return report_name_change(area, change);
  });
}

extern "C" int ws_load_scope_ver(ws_handle_t area, const char* scope, const tbs_oid_t* oid, int) {
  if (!oid) return TBS_ST_INVALID;
  return with_area_handle("ws_load_scope_ver", area, [&]() -> int {
    std::string rel = area_name(scope);
    VobRecord vob;
    long long element = 0;
    if (!resolve_area_path(rel, vob, element)) return TBS_ST_NOT_FOUND;
    ObjectRow e = object_row(vob, element);
    char text[TBS_UUID_STR_SIZE];
    long long version = dbid_of_oid(vob, tbs_oid_to_str(oid, text));
    VersionRow v;
    if (!version || !find_version_row(vob, version, v) || v.element != element) return TBS_ST_INVALID;
    const std::string& root = ws_area_root(area);
    SqliteDb& db = ws_area_db(area);
    if (e.mtype == kMtypeDirElement) {
      make_area_folders(root, rel);
      record_loaded_in_area(db, rel, kMtypeDirElement, e.oid, text, -1, 0, v.time, "");
    } else if (e.mtype == kMtypeFileElement) {
      // The file is written before its record, so an exception from the write leaves the record
      // untouched. Mode 0444 makes the loaded file read-only.
      write_area_file(root, rel, vob.storage, v.content, 0444);
      record_loaded_in_area(db, rel, kMtypeFileElement, e.oid, text, -1, v.size, v.time, v.content);
    } else {
      return TBS_ST_INVALID;
    }
    return 0;
  });
}

extern "C" int ws_get_invisible_child_scopes(ws_handle_t handle, const char* const* scopes, int count,
                                             char*** invisible, unsigned* invisible_count) {
  if (!invisible || !invisible_count || count < 0 || (count > 0 && !scopes)) return TBS_ST_INVALID;
  *invisible = nullptr;
  *invisible_count = 0;
  // Both outputs are already cleared here, so a failure inside the call leaves the caller with
  // null and 0.
  return vcs_call("ws_get_invisible_child_scopes", [&]() -> int {
    if (int code = fail_point("ws_get_invisible_child_scopes")) return code;
    char** held = nullptr;
    int held_count = 0;
    if (int code = ws_get_scopes(handle, &held, &held_count)) return code;
    // The scopes are copied so that the array from ws_get_scopes can be released at once, ahead of
    // the steps below that may throw or return.
    std::vector<std::string> loaded(held, held + held_count);
    ws_free_scopes(held, held_count);
    char text[TBS_UUID_STR_SIZE];
    ViewRecord view;
    if (!find_view_by_uuid(tbs_uuid_to_str(ws_get_view_uuid(handle), text), view))
      throw VcsError(TBS_ST_NOT_FOUND, "no view for the copy area");
    ConfigSpec spec = view_config_spec(view);
    std::vector<std::string> gone;
    for (const std::string& scope : loaded) {
      const char* path = scope.c_str();
      // A negative answer means the load scope lies under none of the requested ones. This test
      // comes first, which spares the repository lookups in visible() for unrelated scopes.
      if (fileutl_pname_scoped_by_list(scopes, count, path) < 0) continue;
      if (!visible(scope, view, spec)) gone.push_back(scope);
    }
    *invisible = heap_list(gone);
    *invisible_count = static_cast<unsigned>(gone.size());
    return 0;
  });
}

extern "C" int ws_expand_scopes(const char* const* rules, int rule_count, const char* const* scopes,
                                int scope_count, char*** expanded, unsigned* expanded_count,
                                int* was_expanded) {
  if (!expanded || !expanded_count || rule_count < 0 || scope_count < 0 || (rule_count > 0 && !rules) ||
      (scope_count > 0 && !scopes))
    return TBS_ST_INVALID;
  *expanded = nullptr;
  *expanded_count = 0;
  if (was_expanded) *was_expanded = 0;
  return vcs_call("ws_expand_scopes", [&]() -> int {
    std::vector<std::string> out;
    for (int i = 0; i < scope_count; ++i) {
      // Checked before expansion, so a scope equal to a rule is kept as it is and does not set
      // `was_expanded`.
      if (fileutl_pname_scoped_by_list(rules, rule_count, scopes[i]) >= 0) {
        out.push_back(scopes[i]);
        continue;
      }
      // With rules "v/a" and "v/b", the scope "v" yields both rules, and a scope "w" yields
      // nothing and drops out. Duplicates are kept: scopes "v" and "v/a" together give "v/a"
      // twice.
      for (int r = 0; r < rule_count; ++r)
        if (fileutl_pname_equal_or_parent(scopes[i], rules[r])) {
          out.push_back(rules[r]);
          if (was_expanded) *was_expanded = 1;
        }
    }
    *expanded = heap_list(out);
    *expanded_count = static_cast<unsigned>(out.size());
    return 0;
  });
}

extern "C" void ws_free_expand_scopes(char** list, unsigned count) {
  if (!list) return;
  // `count` must be the number handed out with the list, since the array carries no end marker of
  // its own.
  for (unsigned i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
}
