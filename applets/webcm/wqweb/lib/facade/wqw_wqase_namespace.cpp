// WQW_WQase: element namespace operations (name removal, locks) and the repair of a copy area's load rules
// after a namespace change, with the request methods that remove names.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_co_act.h"
#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_fetch.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_vob_op_observer.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_pool_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_namespace.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/view/ws_vob_op.h"
#include "platform/vcstore/vob/vob_obj_change.h"

using namespace wqw_wqase_internal;

namespace {

// The status of a name removal that also removed load rules from the config spec.
constexpr int k_status_cspec_changed = 100003;
// fileutl_rm: remove a folder's contents too.
constexpr int k_rm_recursive = 2;

// wqw_lib texts.
enum {
  // The values are message numbers in the set that wqw_lib() names, passed to status.format and
  // imsg_print, so a number may change only together with the text it selects.
  k_msg_checkout = 0,
  k_msg_mv = 30,
  k_msg_rmname = 34,
  k_msg_call_failed = 49,
  k_msg_lock = 94,
  k_msg_ln = 63,
  k_msg_unlock = 95,
  k_msg_make_folder = 180,
  k_msg_ln_rpc = 201,
  k_msg_mv_rpc = 202,
  k_msg_rmname_rpc = 203,
  k_msg_post_command_update = 250,
  k_msg_load_rules_removed = 251,
  k_msg_entry_exists = 253,
};
// Folders a checkout makes in a copy area.
constexpr mode_t k_folder_mode = 0775;

// A comment by the comment convention: mode 5 with a non-empty comment, else 2 and none.
int comment_mode(const char* comment) { return comment != nullptr && comment[0] != '\0' ? 5 : 2; }

// The folder part of a relative path: "." when it has none.
void parent_folder(const char* path, char (&out)[k_path_size]) {
  // The leaf is split off because the call needs a buffer for it, and is then dropped. With
  // "src/a.c" the result is "src"; a bare "a.c" has no folder part and gives ".", so callers can
  // use the result as a path relative to the view root without testing for an empty string.
  char leaf[k_path_size];
  if (fileutl_strip_leaf(path, out, sizeof out, leaf, sizeof leaf) != 0 || out[0] == '\0') {
    std::strcpy(out, ".");
  }
}

void trace_list(const WQW_Trace& trace, const char* label, char* const* list, unsigned count) {
  // The level is tested before the list is touched, so callers may pass a list unconditionally and
  // pay nothing for the loop when tracing is off.
  if (!trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    return;
  }
  trace.writeTrace("%s count = %u", label, count);
  for (unsigned i = 0; i < count; ++i) {
    trace.writeTrace("%s %s", label, list[i]);
  }
}

// A list of the libraries' heap released on every way out.
struct ExpandedList {
  // The destructor frees whatever these two fields hold, so they are filled as a pair by one
  // library call. Do not copy the struct: a member-wise copy would share the pointer and release
  // the list twice.
  char** list = nullptr;
  unsigned count = 0;
  ~ExpandedList() { ws_free_expand_scopes(list, count); }
};

// The object of a lock: a path joined with the view root, else the selector as it is; NULL when neither.
const char* lock_object(WQW_WQase& facade, const char* view_root, const char* object,
                        char (&full)[k_path_size], WCM_Status& status) {
  // The status is tested before the path is joined, since the answer of is_pname means nothing
  // after a failure. The caller owns the buffer `full`, and the returned pointer may point into
  // it, so that buffer has to outlive the command that uses the result.
  const bool path = facade.is_pname(object, status);
  if (!status.is_ok() || (path && !WQW_WQase::get_view_pname(view_root, object, full, status))) {
    return nullptr;
  }
  return path ? full : object;
}

}  // namespace

// Works in a fixed order: remove the name from the element namespace, repair the load rules for
// the parent folder, then delete what is left in the copy area. On return the status is OK,
// k_status_cspec_changed when load rules went too, or an error. An error from a later step does
// not undo the name removal.
void WQW_WQase::rmname(SUM_String& view_root, const char* path, const char* comment, bool accept_compressed,
                       WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rmname");
  char full[k_path_size];
  if (!get_view_pname(view_root.string(), path, full, status)) {
    return;
  }
  // Value initialization zeroes the fields that are not set here; the other commands in this file
  // rely on the same thing.
  cmd_rmname_args_t args{};
  args.kind = CMD_RMNAME_KIND;
  args.area = pool.get_area();
  args.path = full;
  args.comment_mode = comment_mode(comment);
  args.comment = args.comment_mode == 5 ? comment : nullptr;
  if (!status.set_status(cmd_rmname(&args))) {
    status.format(wqw_lib(), k_msg_rmname, full);
    return;
  }
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  if (tracing) {
    trace.writeTrace("Rename worked, checking for invalid load rule");
  }
  // Errors of the follow-up steps are collected apart from the command's own status, so that they
  // can be reported with the k_msg_post_command_update text, which tells them from a failed
  // removal.
  WCM_Status local;
  const bool loaded = is_within_load_rule_scopes(path, view_root, local);
  if (!local.is_ok()) {
    if (tracing) {
      trace.writeTrace("is_within_load_rule_scopes failed with %d", local.status());
    }
    status.set_status(local.status());
    status.format(wqw_lib(), k_msg_post_command_update, full, local.strerror());
    return;
  }
  char parent[k_path_size];
  // The parent is what gets examined, because the name itself has gone by now. Removing "src/a.c"
  // examines "src", and removing "a.c" examines ".".
  parent_folder(path, parent);
  if (tracing) {
    trace.writeTrace("Parent dir of %s is %s", path, parent);
  }
  // The last argument turns the sync off, so this call repairs the load rules and returns before
  // anything is fetched into the copy area.
  const bool rules_removed =
      handle_namespace_changes(parent, !loaded, accept_compressed, response, view_root, local, pool, false);
  if (tracing) {
    trace.writeTrace("status from namespace change %d", local.status());
  }
  // The status has to be tested before rules_removed, since the call can return true together with
  // a failure.
  if (!local.is_ok()) {
    status.set_status(local.status());
    status.format(wqw_lib(), k_msg_post_command_update, full, local.strerror());
    return;
  }
  if (rules_removed) {
    if (tracing) {
      trace.writeTrace("Config spec has changed");
    }
    // This code marks a removal that worked. Callers must compare with it before they treat a
    // status that is not OK as a failure, as rmname_rpc does.
    status.set_status(k_status_cspec_changed);
  }
  if (tracing) {
    trace.writeTrace("status of rmname is %d", status.status());
  }
  // A copy still on disk is deleted here, a folder with all its contents. This comes last, so a
  // failure in the load rule steps above leaves the copy in place.
  if (fileutl_exists(full, 0) == 1) {
    const int code = fileutl_rm(full, k_rm_recursive);
    // When the load rules changed, a failed delete is only printed. Storing its code would
    // overwrite k_status_cspec_changed, and the caller would not learn that the config spec is
    // different.
    if (code != 0 && status.status() == k_status_cspec_changed) {
      imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_call_failed, "fileutl_rm");
    } else if (code != 0) {
      status.set_status(code);
      status.format(wqw_lib(), k_msg_call_failed, "fileutl_rm");
    }
  }
}

// Finds the child scopes of `directory` that have become invisible, removes the load rules
// affected by them and, when `sync` is set, brings the copy area in line. The result tells whether
// rules were removed and is independent of the status, so callers have to look at both.
bool WQW_WQase::handle_namespace_changes(const char* directory, bool directory_not_loaded,
                                         bool accept_compressed, WQW_RpcResponse& response,
                                         SUM_String& view_root, WCM_Status& status, WCM_MemPool& pool,
                                         bool sync) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "handle_namespace_changes");
  // `scope` is a pointer variable so that its address can serve as a list of one scope in the
  // calls below. A null directory becomes an empty string.
  const char* scope = pool.strdup(text_or_empty(directory));
  WQW_WsHandle area(view_root.string(), status);
  char** scopes = nullptr;
  int scope_count = 0;
  // The scopes read here are used for the trace alone and released at once, yet a failure to read
  // them ends the call before any rule is changed.
  if (!status.is_ok() || !status.set_status(ws_get_scopes(area.get(), &scopes, &scope_count))) {
    return false;
  }
  trace_list(trace, "Old load rule", scopes, static_cast<unsigned>(scope_count));
  ws_free_scopes(scopes, scope_count);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("dir as scope %s", scope);
  }
  ExpandedList invisible;
  if (!status.set_status(
          ws_get_invisible_child_scopes(area.get(), &scope, 1, &invisible.list, &invisible.count))) {
    return false;
  }
  trace_list(trace, "Invisible load rule", invisible.list, invisible.count);
  const char** rules = nullptr;
  int rule_count = 0;
  bool removed = false;
  // With no invisible scopes, `rules` stays null and `removed` stays false; the sync part then
  // fills `rules` from the copy area instead.
  if (invisible.count > 0) {
    removed = remove_newly_invisible_load_rules(invisible.list, invisible.count, &rules, &rule_count,
                                                view_root, status, pool);
    trace_list(trace, "New load rule", const_cast<char* const*>(rules), static_cast<unsigned>(rule_count));
    if (!status.is_ok()) {
      return removed;
    }
  }
  // Callers that do not want a sync leave here with the rules already changed;
  // `accept_compressed`, `response` and `directory_not_loaded` matter only beyond this point.
  if (!sync) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
      trace.writeTrace("Sync skipped");
    }
    if (invisible.count > 0) {
      imsg_print(IMSG_KIND_PLAIN, wqw_lib(), k_msg_load_rules_removed, invisible.list[0]);
    }
    return removed;
  }
  // Without removed rules the copy area's own scopes decide what the directory expands to.
  char** held = nullptr;
  // `held` keeps its own pointer to the list, because `rules` may instead come from
  // remove_newly_invisible_load_rules, and that list must not go to ws_free_scopes.
  int held_count = 0;
  if (invisible.count == 0) {
    if (!status.set_status(ws_get_scopes(area.get(), &held, &held_count))) {
      return removed;
    }
    rules = const_cast<const char**>(held);
    rule_count = held_count;
  }
  ExpandedList expanded;
  int was_expanded = 0;
  // The code is kept aside so that `held` is released whether or not the expansion worked. `rules`
  // may point to the same list and must not be read after that.
  const int code =
      ws_expand_scopes(rules, rule_count, &scope, 1, &expanded.list, &expanded.count, &was_expanded);
  ws_free_scopes(held, held_count);
  if (!status.set_status(code)) {
    return removed;
  }
  trace_list(trace, "Expanded load rule", expanded.list, expanded.count);
  WQW_WsSyncFetch fetch(this, 0, view_root.string(), accept_compressed, response, pool, status);
  const char* const* invisible_rules = invisible.list;
  // Chooses what to fetch; the invisible scopes are passed in all three cases. An expanded
  // directory is fetched by its expanded list, even if it was not loaded. One that did not expand
  // and is not loaded gets no scopes, just the invisible ones. Otherwise the directory itself is
  // the single scope. The config spec rules are sent in the first and last cases.
  if (was_expanded != 0) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
      trace.writeTrace("scopes expanded");
    }
    fetch.set_scopes_and_ver_ids(expanded.list, static_cast<int>(expanded.count), invisible_rules,
                                 static_cast<int>(invisible.count));
    fetch.set_send_cspec_rules();
  } else if (directory_not_loaded) {
    trace_list(trace, "Invisible load rule (dir_is_nonloaded)", invisible.list, invisible.count);
    fetch.set_scopes_and_ver_ids(nullptr, 0, invisible_rules, static_cast<int>(invisible.count));
  } else {
    trace_list(trace, "Invisible load rule (!dir_is_nonloaded)", invisible.list, invisible.count);
    fetch.set_scopes_and_ver_ids(&scope, 1, invisible_rules, static_cast<int>(invisible.count));
    fetch.set_send_cspec_rules();
  }
  // The lists from the first read were freed, so the two variables can be reused. A failure here
  // returns before the fetch has run.
  if (!status.set_status(ws_get_scopes(area.get(), &scopes, &scope_count))) {
    return removed;
  }
  trace_list(trace, "Current load rule (starting sync)", scopes, static_cast<unsigned>(scope_count));
  ws_free_scopes(scopes, scope_count);
  fetch.run(status);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Sync status %d", status.status());
  }
  // The failure is printed for the user and also stays in the status for the caller.
  if (!status.is_ok()) {
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_post_command_update, scope, status.strerror());
  }
  return removed;
}

// Locks one object, given either as a path in the view or as a selector; lock_object decides
// which. No comment is taken, so comment mode 2 is fixed.
void WQW_WQase::lock(const char* view_root, const char* object, bool obsolete, const char** exempt_users,
                     int exempt_count, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "lock");
  char full[k_path_size];
  const char* objects[1] = {lock_object(*this, view_root, object, full, status)};
  if (objects[0] == nullptr) {
    return;
  }
  cmd_lock_args_t args{};
  args.kind = CMD_LOCK_KIND;
  args.area = pool.get_area();
  args.objects = objects;
  args.count = 1;
  args.exempt_users = exempt_users;
  // A missing list or a count below 0 gives 0, so the command is never told to read entries that
  // are not there.
  args.exempt_count = exempt_users != nullptr && exempt_count > 0 ? exempt_count : 0;
  args.obsolete = obsolete ? 1 : 0;
  args.comment_mode = 2;
  if (!status.set_status(cmd_lock(&args))) {
    status.format(wqw_lib(), k_msg_lock, text_or_empty(object));
  }
}

// Resolves its object through lock_object just as lock does, so the same text names the same
// object for both.
void WQW_WQase::unlock(const char* view_root, const char* object, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unlock");
  char full[k_path_size];
  const char* objects[1] = {lock_object(*this, view_root, object, full, status)};
  if (objects[0] == nullptr) {
    return;
  }
  cmd_unlock_args_t args{};
  args.kind = CMD_UNLOCK_KIND;
  args.area = pool.get_area();
  args.objects = objects;
  args.count = 1;
  if (!status.set_status(cmd_unlock(&args))) {
    status.format(wqw_lib(), k_msg_unlock, text_or_empty(object));
  }
}

// Removes a list of names in one request. A name that fails does not stop the others, and the
// outcomes are merged into one status at the end.
void WQW_WQase::rmname_rpc(const char* rpcargs, bool accept_compressed, std::ostream& out, WCM_MemPool& pool,
                           WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rmname_rpc");
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, this);
  WQW_ReqArgsParser args(rpcargs);
  SUM_String root;
  // The root is read first because the permission check needs it. Both have to pass before the
  // observer is installed or a name is removed.
  if (!wqw_read_view_root(args, root, status) || !WQW_WQase::may_change_view(root.string(), status)) {
    return;
  }
  const char* comment = wqw_pool_comment(args, "Comment", pool, status);
  if (!status.is_ok()) {
    return;
  }
  char* number = nullptr;
  args.get_arg("NumScopes", &number, status);
  if (!status.is_ok()) {
    return;
  }
  // A count below 0 counts as 0; the scopes are read one at a time, nothing is sized from the count.
  const int count = std::atoi(text_or_empty(number));
  WQW_WsVobOpObserver observer(this, accept_compressed, response, pool, status);
  // Once installed, the observer has to be restored on each way out, including the early return
  // inside the loop.
  observer.install();
  bool failed = false;
  bool cspec_changed = false;
  for (int i = 0; i < count; ++i) {
    char* scope = nullptr;
    args.get_arg("Scope", &scope, status);
    // A scope that cannot be read ends the request, unlike a failed removal. Names removed in
    // earlier rounds stay removed.
    if (!status.is_ok()) {
      observer.restore();
      return;
    }
    rmname(root, scope, comment, accept_compressed, response, pool, status);
    // The special code is tested first because it is a success with a side effect and must not
    // count as a failure.
    if (status.status() == k_status_cspec_changed) {
      cspec_changed = true;
    } else if (!status.is_ok()) {
      failed = true;
    }
    // The status is cleared so that the next name starts fresh; the two flags carry the result
    // forward.
    status.set_ok();
  }
  // A failure outranks a config spec change. If the first of three names changes the config spec,
  // the second fails and the third works, the request ends with WCM_STATUS_ERROR.
  if (failed) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_rmname_rpc);
  } else if (cspec_changed) {
    status.set_status(k_status_cspec_changed);
  }
  observer.restore();
}

// Prepares the folder and the activity before the checkout command runs, so a failure in either
// leaves the element not checked out. A folder made on the way is not removed again.
void WQW_WQase::checkout(const char* view_root, const char* path, bool is_dir, const char* comment,
                         const WQW_CommonActivity& activity, bool reserved, bool fallback_to_unreserved,
                         bool not_master_ok, checkout_unloaded_elem_handling_t unloaded, WQW_CoAct& co_act,
                         WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "checkout");
  char full[k_path_size];
  if (!get_view_pname(view_root, path, full, status)) {
    return;
  }
  // The result of the snapshot test goes to a local status, so an error there does not fail the
  // checkout. The folder is made only when it is a directory in a snapshot view and is absent on
  // disk.
  WCM_Status local;
  if (is_dir && is_snapshot_path(full, local) && access(full, F_OK) != 0) {
    const int code = fileutl_mkpath(full, k_folder_mode, 1);
    if (code != 0) {
      status.set_status(code);
      status.format(wqw_lib(), k_msg_make_folder, full, status.strerror());
      return;
    }
  }
  if (!activity.is_null()) {
    set_activity(full, activity, pool, status);
    if (!status.is_ok()) {
      return;
    }
  }
  cmd_checkout_args_t args{};
  args.kind = CMD_CHECKOUT_KIND;
  args.area = pool.get_area();
  args.path = full;
  args.comment = comment_mode(comment) == 5 ? comment : nullptr;
  args.reserved = reserved ? 1 : 0;
  // The condition groups as (!reserved || fallback_to_unreserved). An unreserved request therefore
  // sets this flag by itself, while a reserved one needs the fallback.
  args.unreserved_ok = !reserved || fallback_to_unreserved ? 1 : 0;
  args.nmaster_ok = not_master_ok ? 1 : 0;
  // The two named choices are passed on by their own numeric value, and any other value becomes 0.
  args.unloaded_ok = unloaded == CHECKOUT_UNLOADED_1 || unloaded == CHECKOUT_UNLOADED_2 ? unloaded : 0;
  // The command gets either a callback with its data or the no_callback flag, never both.
  if (co_act.proc() != nullptr) {
    args.proc = co_act.proc();
    args.proc_data = co_act.proc_data();
  } else {
    args.no_callback = 1;
  }
  if (!status.set_status(cmd_checkout(&args))) {
    status.format(wqw_lib(), k_msg_checkout, full);
  }
  // Set after a failed checkout as well, so `co_act` does not keep a value from an earlier call.
  // The zeroed args supply the value if the command did not write one.
  co_act.set_written(args.written);
}

// Renames the element, then makes sure the name in the copy area follows. Both paths are resolved
// before anything is changed.
void WQW_WQase::mv(SUM_String& view_root, const char* from, const char* to, const char* comment,
                   WQW_RpcResponse&, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "mv");
  char full_from[k_path_size];
  char full_to[k_path_size];
  if (!get_view_pname(view_root.string(), from, full_from, status) ||
      !get_view_pname(view_root.string(), to, full_to, status)) {
    return;
  }
  // An existing directory as the target is refused instead of being taken as the folder to move
  // into: moving "a.c" to "src" fails if "src" is a directory.
  const int is_dir = is_directory_fast(full_to, status);
  if (!status.is_ok()) {
    status.format(wqw_lib(), k_msg_mv, full_from, full_to);
    return;
  }
  if (is_dir != 0) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_entry_exists, text_or_empty(to));
    return;
  }
  cmd_mv_args_t args{};
  args.kind = CMD_MV_KIND;
  args.area = pool.get_area();
  args.from = full_from;
  args.to = full_to;
  args.comment_mode = comment_mode(comment);
  args.comment = args.comment_mode == 5 ? comment : nullptr;
  if (!status.set_status(cmd_mv(&args))) {
    status.format(wqw_lib(), k_msg_mv, full_from, full_to);
    return;
  }
  // The libraries normally move the copy area's name themselves; one left behind follows here.
  if (fileutl_exists(full_from, 0) == 1) {
    vcstore::forget_confined_paths();
    const int code = fileutl_rename(full_from, full_to);
    if (code != 0) {
      status.set_status(code);
      status.format(wqw_lib(), k_msg_call_failed, "fileutl_rename");
    }
  }
}

// The null comment selects comment mode 2 in the full version.
void WQW_WQase::mv(SUM_String& view_root, const char* from, const char* to, WQW_RpcResponse& response,
                   WCM_MemPool& pool, WCM_Status& status) {
  mv(view_root, from, to, nullptr, response, pool, status);
}

// Creates a symbolic link with a text relative to the link's folder, or a hard link that names its
// target by full path.
void WQW_WQase::ln(SUM_String& view_root, const char* target, const char* link, const char* comment,
                   bool symbolic, bool link_option, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "ln");
  char full_target[k_path_size];
  char full_link[k_path_size];
  if (!get_view_pname(view_root.string(), target, full_target, status) ||
      !get_view_pname(view_root.string(), link, full_link, status)) {
    return;
  }
  char text[k_path_size];
  if (symbolic) {
    WCM_Status local;
    char folder[k_path_size];
    // The link text needs a base folder: the link path itself if that is already a directory, else
    // its parent. For the link /v/lib/b.c the base is /v/lib. An error of this test stays in
    // `local` and does not stop the link.
    if (!is_directory(view_root.string(), link, local)) {
      parent_folder(full_link, folder);
    } else {
      std::strcpy(folder, full_link);
    }
    if (!status.set_status(fileutl_make_rel_pn(text, sizeof text, full_target, folder, 0, 1, 8))) {
      status.format(wqw_lib(), k_msg_ln, text_or_empty(target), text_or_empty(link));
      return;
    }
  } else {
    // Both buffers have k_path_size bytes, so the copy fits.
    std::strcpy(text, full_target);
  }
  cmd_ln_args_t args{};
  args.kind = CMD_LN_KIND;
  args.area = pool.get_area();
  args.target = text;
  args.link = full_link;
  args.symbolic = symbolic ? 1 : 0;
  args.link_option = link_option ? 1 : 0;
  args.comment_mode = comment_mode(comment);
  args.comment = args.comment_mode == 5 ? comment : nullptr;
  if (!status.set_status(cmd_ln(&args))) {
    status.format(wqw_lib(), k_msg_ln, text_or_empty(target), text_or_empty(link));
  }
}

// Besides leaving out the comment, this version turns link_option on, whereas ln_rpc passes false.
void WQW_WQase::ln(SUM_String& view_root, const char* target, const char* link, bool symbolic,
                   WCM_MemPool& pool, WCM_Status& status) {
  ln(view_root, target, link, nullptr, symbolic, true, pool, status);
}

namespace {

// The body shared by the request methods of one element operation: the view root, the comment and the
// arguments `names` (pool copies, in that order) are read, then `operation` runs with the copy-area observer
// installed; a failure appends `failure_msg`.
template <class Operation>
void run_element_rpc(WQW_WQase* facade, const char* rpcargs, bool accept_compressed, std::ostream& out,
                     WCM_MemPool& pool, WCM_Status& status, std::initializer_list<const char*> names,
                     int failure_msg, Operation operation) {
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, facade);
  WQW_ReqArgsParser args(rpcargs);
  SUM_String root;
  // The checks run before the other arguments are read, so a refused request has had no effect on
  // the view.
  if (!wqw_read_view_root(args, root, status) || !WQW_WQase::may_change_view(root.string(), status)) {
    return;
  }
  const char* comment = wqw_pool_comment(args, "Comment", pool, status);
  std::vector<const char*> values;
  // The loop does not stop at a failed argument; the status is tested once afterwards. `values`
  // keeps the order of `names`, which the operations rely on when they index it.
  for (const char* name : names) {
    values.push_back(wqw_pool_arg(args, name, pool, status));
  }
  if (!status.is_ok()) {
    return;
  }
  WQW_WsVobOpObserver observer(facade, accept_compressed, response, pool, status);
  observer.install();
  // The operation reports through the status that its lambda captured, which must be the same
  // object as `status` here. It should not throw, because restore is reached only by a normal
  // return.
  operation(root, comment, values, response);
  if (!status.is_ok()) {
    status.format(wqw_lib(), failure_msg);
  }
  observer.restore();
}

}  // namespace

void WQW_WQase::ln_rpc(const char* rpcargs, bool accept_compressed, std::ostream& out, WCM_MemPool& pool,
                       WCM_Status& status) {
  // The indexes follow the name list: v[0] is IsSlink, v[1] the target and v[2] the link. Only the
  // exact text "1" asks for a symbolic link; any other value, "true" included, makes a hard link.
  run_element_rpc(
      this, rpcargs, accept_compressed, out, pool, status, {"IsSlink", "SrcScope", "LinkScope"}, k_msg_ln_rpc,
      [&](SUM_String& root, const char* comment, const std::vector<const char*>& v, WQW_RpcResponse&) {
        ln(root, v[1], v[2], comment, std::strcmp(v[0], "1") == 0, false, pool, status);
      });
}

void WQW_WQase::mv_rpc(const char* rpcargs, bool accept_compressed, std::ostream& out, WCM_MemPool& pool,
                       WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "mv_rpc");
  // v[0] is the source and v[1] the destination. The names and the indexes have to be changed
  // together, since a swap would still compile and would move in the wrong direction.
  run_element_rpc(this, rpcargs, accept_compressed, out, pool, status, {"SrcScope", "DstScope"}, k_msg_mv_rpc,
                  [&](SUM_String& root, const char* comment, const std::vector<const char*>& v,
                      WQW_RpcResponse& response) { mv(root, v[0], v[1], comment, response, pool, status); });
}
