/*
 * Streams a copy-area load to a client as response parts: a begin part, directory contexts,
 * element records with file contents, renames, progress and an end part. A fetch either drives the
 * load itself through run, or is hung on a borrowed handle by start_observing while its caller
 * does the loading. Either way the load reports back through the observer installed on the handle,
 * and those callbacks write a part or just count the element. They share dir_context_, the
 * directory of the records that follow, last_write_, which paces progress, and began_, which
 * decides whether an end part is due. Observer, preferences and session timestamp must be set
 * before the load starts.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_fetch.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_sync_elem_data_source.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_response_write_error_exception.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_access_log.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/base/vcs_clock.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/view/view_ws_commit.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"

using wqw_wqase_internal::text_or_empty;

namespace {

const char k_class[] = "WQW_WsSyncFetch";
const char k_facility[] = "wqw_lib";

// "wqw_lib" texts (0-based).
enum {
  k_msg_sync_fetch = 195,
  k_msg_predecessor_gone = 217,
  k_msg_version_gone = 218,
  k_msg_premature_eof = 219,
  k_msg_cannot_decide_unload = 220,
  k_msg_cspec_out_of_sync = 232,
};
// The outside library's texts.
enum {
  k_tbs_unable_to_access = 18,
  k_tbs_unable_to_read = 20,
  k_tbs_unable_to_write = 21,
  k_tbs_unable_to_size = 25,
  k_tbs_unexpected_value = 38,
  k_tbs_error_in = 46,
};
// Load preference bits handed to ws_set_load_preferences.
enum : uint32_t {
  k_pref_follow_up = 0x2,
  k_pref_short_unloads = 0x400,
  k_pref_take_over = 0x1000,
  k_pref_always = 0x80000,
  k_pref_scopes_as_given = 0x100000,
  k_pref_report_only = 0x200000,
  k_pref_from_vob = 0x40000,
  k_pref_vob_now = 0x400000,
  k_pref_outside_scopes = 0x1000000,
  // This is 0x1000000 plus 0x8, so it already contains k_pref_outside_scopes. A sync from the view
  // therefore carries that bit even with no removed scopes, while a sync from the repository gets
  // it from load_preferences when scopes were removed.
  k_pref_from_view = 0x1000008,
  k_pref_view_now = 0x800000,
};
// Update record flags.
enum : uint32_t {
  k_upd_checked_out = 0x20,
  k_upd_refresh = 0x40,
  k_upd_slink = 0x800,
  k_upd_construct = 0x2000
};
// Seconds between two progress parts.
constexpr int64_t k_progress_period = 2;

const void* tbs() { return _tbs_cmsg_tbs_msg_table_adr(); }

bool is_null(const tbs_oid_t& oid) { return tbs_oid_eq(&oid, &TBS_OID_NULL) != 0; }
bool is_null(const tbs_uuid_t& uuid) { return tbs_uuid_eq(&uuid, &TBS_UUID_NULL) != 0; }

// The text form of an oid sent to clients (dense digits).
std::string oid_dstr(const tbs_oid_t& oid) {
  char text[TBS_UUID_DSTR_SIZE];
  return tbs_oid_to_dstr(&oid, text);
}

const char* ftype_text(int ftype) {
  switch (ftype) {
    case WS_FTYPE_FILE: return "File";
    case WS_FTYPE_DIRECTORY: return "Dir";
    case WS_FTYPE_SLINK: return "Slink";
    default: return "ftype-unrecognized";
  }
}

// Removes a temporary file on every way out.
struct TemporaryFile {
  // An empty name means there is nothing to remove, so code that failed to make its file has to
  // clear the name.
  char name[1024] = {};
  ~TemporaryFile() {
    if (name[0] != '\0') unix_nt_unlink(name);
  }
};

// The sync mode of a request's Mode text, or -1.
int parse_sync_mode(const char* text) {
  // The match is exact and case-sensitive. The checkout-like modes that common_init knows have no
  // text here, so a client request cannot ask for them.
  if (std::strcmp(text_or_empty(text), "SyncFromVob") == 0) return WQW_WsSyncFetch::SYNC_FROM_VOB;
  if (std::strcmp(text_or_empty(text), "SyncFromView") == 0) return WQW_WsSyncFetch::SYNC_FROM_VIEW;
  return -1;
}

// The pool copies of `count` texts; NULL for none.
const char** pool_copies(WCM_MemPool& pool, const char* const* texts, int count) {
  if (texts == nullptr || count <= 0) return nullptr;
  const char** out = static_cast<const char**>(pool.calloc(static_cast<unsigned>(count) * sizeof(char*)));
  // NULL also means that the pool had no room, so a caller must derive its count from the returned
  // pointer and not from the count it passed in.
  if (out == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) out[i] = pool.strdup(text_or_empty(texts[i]));
  return out;
}

}  // namespace

// ---- Construction
// -------------------------------------------------------------------------------------------

WQW_WsSyncFetch::WQW_WsSyncFetch(WQW_WQase* facade, const char* rpcargs, bool accept_compressed,
                                 WQW_RpcResponse& response, WCM_MemPool& pool)
    : view_root_(nullptr),
      facade_(facade),
      response_(&response),
      pool_(&pool),
      rpcargs_(rpcargs),
      accept_compressed_(accept_compressed),
      handle_(nullptr) {
  // The request is not read here but in run, which has a status to report a bad one with.
  // SYNC_FROM_VOB stands until parse_request replaces it.
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "WQW_WsSyncFetch");
  common_init(SYNC_FROM_VOB);
}

WQW_WsSyncFetch::WQW_WsSyncFetch(WQW_WQase* facade, int sync_mode, const char* view_root,
                                 bool accept_compressed, WQW_RpcResponse& response, WCM_MemPool& pool,
                                 WCM_Status&)
    : view_root_(view_root != nullptr ? pool.strdup(view_root) : nullptr),
      facade_(facade),
      response_(&response),
      pool_(&pool),
      rpcargs_(nullptr),
      accept_compressed_(accept_compressed),
      handle_(nullptr) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "WQW_WsSyncFetch");
  // With rpcargs_ null, run skips parse_request and works with the mode and root given here and
  // the scopes from set_scopes. The mode may still be rewritten by common_init.
  common_init(sync_mode);
}

WQW_WsSyncFetch::WQW_WsSyncFetch(WQW_WQase* facade, const WQW_WsHandle& handle, bool accept_compressed,
                                 WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status&)
    : view_root_(nullptr),
      facade_(facade),
      response_(&response),
      pool_(&pool),
      rpcargs_(nullptr),
      accept_compressed_(accept_compressed),
      handle_(nullptr) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "WQW_WsSyncFetch");
  common_init(SYNC_FROM_VOB);
  // A wrapper of its own around the caller's handle: the destructor deletes the wrapper while the
  // handle inside lives on. Since handle_ is now set, run would not open another one from
  // view_root_.
  handle_ = new WQW_WsHandle(handle.get(), false);
}

void WQW_WsSyncFetch::common_init(int sync_mode) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "common_init");
  sync_mode_ = sync_mode;
  no_session_parts_ = false;
  follow_up_ = false;
  preview_ = false;
  auto_load_rule_gen_ = false;
  defer_load_ = false;
  abort_in_progress_sync_ = false;
  scope_count_ = 0;
  scopes_ = nullptr;
  scope_ver_id_count_ = 0;
  scope_ver_ids_ = nullptr;
  removed_count_ = 0;
  removed_scopes_ = nullptr;
  current_count_ = 0;
  current_scopes_ = nullptr;
  current_loaded_ = false;
  std::memset(&observer_, 0, sizeof observer_);
  session_timestamp_ = 0;
  session_id_ = 0;
  loaded_count_ = 0;
  element_count_ = 0;
  last_write_ = 0;
  // Empty is also the directory text of elements at the copy-area root, so such elements need no
  // context part until some other directory has been announced.
  dir_context_ = "";
  began_ = false;
  commit_loopback_ = false;
  xfer_cache_ = nullptr;
  failed_unvisited_ = 0;
  session_ended_ = false;
  started_by_observer_ = false;
  send_rules_ = false;
  data_file_ = nullptr;
  full_unload_records_ = false;
  view_ = nullptr;
  // The range test relies on the enumerators from SYNC_CHECKOUT to SYNC_MKELEM lying next to each
  // other. Such a fetch runs as a sync from the view with follow_up_ set, so begin_session writes
  // nothing, began_ stays false and no end part follows either.
  if (sync_mode >= SYNC_CHECKOUT && sync_mode <= SYNC_MKELEM) {
    no_session_parts_ = true;
    follow_up_ = true;
    sync_mode_ = SYNC_FROM_VIEW;
  }
  ptime_ = true;
}

WQW_WsSyncFetch::~WQW_WsSyncFetch() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "~WQW_WsSyncFetch");
  // In the observed case no run call gets control after the load, so the end part is written here.
  // A session without a begin part gets no end part. The status is dropped because a destructor
  // has nobody to report it to.
  if (started_by_observer_ && began_) {
    WCM_Status dropped;
    add_end_response(dropped);
  }
  ws_xfer_free_cache(&xfer_cache_);
  if (handle_ != nullptr && started_by_observer_) {
    // The borrowed handle outlives this object: it must not keep a record that goes with it.
    ws_set_load_observer(handle_->get(), nullptr);
  }
  delete handle_;
  ws_free_scopes(current_scopes_, current_count_);
  cancel_.cleanup_cancel();
}

// Both lists are copied into the pool, so the caller may release its own. A list that could not be
// copied counts as empty, which keeps each count in step with its pointer. The version id members
// are not touched, whatever the name says.
void WQW_WsSyncFetch::set_scopes_and_ver_ids(const char* const* scopes, int scope_count,
                                             const char* const* removed, int removed_count) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_scopes_and_ver_ids");
  scopes_ = pool_copies(*pool_, scopes, scope_count);
  scope_count_ = scopes_ != nullptr ? scope_count : 0;
  removed_scopes_ = pool_copies(*pool_, removed, removed_count);
  removed_count_ = removed_scopes_ != nullptr ? removed_count : 0;
}

void WQW_WsSyncFetch::set_scopes(const char* const* scopes, int count) {
  set_scopes_and_ver_ids(scopes, count, nullptr, 0);
}

// ---- The request
// --------------------------------------------------------------------------------------------

void WQW_WsSyncFetch::parse_request(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "parse_request");
  // The values are read into locals and reach the members after SyncReqEnd, so a request refused
  // midway leaves the defaults in place. The exception is view_root_, which is set early because
  // the scope check below joins each scope to it.
  WQW_RpcArgs args(rpcargs_, *pool_, status);
  args.marker("SyncReqBegin");
  SUM_String root;
  args.view_root(root);
  if (!args.ok()) return;
  view_root_ = WQW_RPC_STRDUP(*pool_, root.string(), status);
  const char* mode_text = args.text("Mode");
  if (!args.ok()) return;
  const int mode = parse_sync_mode(mode_text);
  if (mode < 0) {
    tbs_log_int_error(k_facility, "sync mode \"%s\".\n", IMSG_NO_CATALOGUE, __FILE__, __LINE__, mode_text);
    status.set_status(WCM_STATUS_ERROR);
    return;
  }
  const bool preview = args.flag("Preview");
  const bool auto_load_rule_gen = args.flag("AutoLoadRuleGen");
  const bool defer_load = args.flag("DeferLoad");
  const bool abort_in_progress_sync = args.flag("AbortInprogressSync");
  const bool commit_loopback = args.optional_flag("CommitLoopback", false);
  // Scopes stay inside the copy area: each is checked by the one join of a client path to the view root.
  const int scope_count = args.count("ScopeCnt", 1, 0);
  const char** scopes =
      scope_count > 0 ? static_cast<const char**>(pool_->flex_alloc(sizeof(char*), 8, 8)) : nullptr;
  int read = 0;
  for (int i = 0; i < scope_count && args.ok(); ++i) {
    char* scope = args.path("Scope");
    char joined[1024];
    if (!args.ok() || !WQW_WQase::get_view_pname(view_root_, scope, joined, status)) return;
    while (*scope == '/') ++scope;
    // The check has already seen the path as the client sent it, and joined is not used further.
    // What is kept is relative and has backslashes: "/vobs/src" becomes "vobs\src". That is the
    // form element_scope_path builds too, so scopes and element paths can be compared.
    pname_to_backslashes_in_place(scope);
    scopes = static_cast<const char**>(pool_->flex_ensure_room(scopes, read));
    if (scopes == nullptr) {
      WQW_RPC_INTERNAL_ERROR(status);
      return;
    }
    scopes[read++] = scope;
  }
  const int ver_id_count = args.count("ScopeVerIdsCnt", 1, 0);
  if (!args.ok()) return;
  // Version ids come for no scope or for every scope, matched by position. With three scopes a
  // count of 0 or 3 passes and a count of 2 is refused.
  if (ver_id_count != 0 && ver_id_count != scope_count) {
    tbs_log_int_error(k_facility, "n_scope_verids != n_scopes.\n", IMSG_NO_CATALOGUE, __FILE__, __LINE__);
    status.set_status(WCM_STATUS_ERROR);
    return;
  }
  const char** ver_ids =
      ver_id_count > 0 ? static_cast<const char**>(pool_->flex_alloc(sizeof(char*), 8, 8)) : nullptr;
  int ver_read = 0;
  for (int i = 0; i < ver_id_count && args.ok(); ++i) {
    char* ver_id = args.text("ScopeVerId");
    if (!args.ok()) return;
    pname_to_backslashes_in_place(ver_id);
    ver_ids = static_cast<const char**>(pool_->flex_ensure_room(ver_ids, ver_read));
    if (ver_ids == nullptr) {
      WQW_RPC_INTERNAL_ERROR(status);
      return;
    }
    ver_ids[ver_read++] = ver_id;
  }
  args.marker("SyncReqEnd");
  if (!args.ok()) return;
  sync_mode_ = mode;
  preview_ = preview;
  auto_load_rule_gen_ = auto_load_rule_gen;
  defer_load_ = defer_load;
  abort_in_progress_sync_ = abort_in_progress_sync;
  commit_loopback_ = commit_loopback;
  scopes_ = scopes;
  scope_count_ = read;
  scope_ver_ids_ = ver_ids;
  scope_ver_id_count_ = ver_read;
}

// ---- The run
// ------------------------------------------------------------------------------------------------

void WQW_WsSyncFetch::run(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "run");
  status.set_ok();
  if (rpcargs_ != nullptr) {
    parse_request(status);
    if (!status.is_ok()) return;
  }
  if (handle_ == nullptr) {
    // Stored before the status is looked at, so the destructor also deletes a handle whose opening
    // failed.
    handle_ = new WQW_WsHandle(view_root_, status);
    if (!status.is_ok()) return;
  }
  const tbs_uuid_t* uuid = ws_get_view_uuid(handle_->get());
  SUM_View view;
  if (!status.set_status(uuid != nullptr ? SUM_View::construct_from_uuid(SUM_Uuid(*uuid), view) : 1072))
    return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("calling view_cspec_in_sync");
  const bool in_sync = facade_->view_cspec_in_sync(view, *pool_, status);
  if (!status.is_ok()) return;
  // The state of the config spec matters here for a sync from the repository alone. A preview
  // stops and tells the client through WCM_STATUS_VIEW_CONFIG_CHANGED. A real sync without scopes
  // calls set_view_cspec for the view first, and one with scopes goes on with the view as it is.
  if (sync_mode_ == SYNC_FROM_VOB && !in_sync) {
    if (preview_) {
      SUM_String name;
      view.any_name(name);
      status.format(wqw_lib(), k_msg_cspec_out_of_sync, name.string());
      status.set_status(WCM_STATUS_VIEW_CONFIG_CHANGED);
      return;
    }
    if (scope_count_ == 0) {
      SUM_String tag;
      if (!status.set_status(view.tag(tag, 0))) return;
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("calling set_view_cspec");
      facade_->set_view_cspec(tag.string(), WQW_WQase::SETCS_STREAM, "", *pool_, status);
      if (!status.is_ok()) return;
    }
  }
  // If send_rules_ is already set, the directory tests are not run. A failure in them does not end
  // the fetch: install_load_observer resets the status on the next line, and the records simply go
  // out without rules.
  send_rules_ = send_rules_ || should_send_cspec_rule(status);
  install_load_observer(status);
  set_load_preferences(status);
  if (!status.is_ok()) return;
  // The new rules have to be in the handle before ws_load_scopes runs below, and the scope tests
  // in the callbacks read the rules back from that same handle.
  if (sync_mode_ == SYNC_FROM_VOB && !preview_ && auto_load_rule_gen_) {
    add_load_rules(status);
    if (!status.is_ok()) return;
  }
  // The number goes to the client as LoadedElemCnt of the begin part. With scopes it would say
  // nothing about the size of this load, so it stays 0 and add_begin_response leaves the header
  // out.
  if (scope_count_ == 0) {
    int loaded = 0;
    if (!status.set_status(ws_get_num_loaded(handle_->get(), &loaded))) return;
    loaded_count_ = loaded;
  }
  // Taken before the load because the begin part, which carries this time, is written by a
  // callback while ws_load_scopes is still running.
  session_timestamp_ = unix_nt_time(nullptr);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2))
    trace.writeTrace("setting ptime property to %d", ptime_ ? 1 : 0);
  // The result is traced and otherwise ignored, so a handle that refuses the property does not
  // stop the load.
  const int ptime_status = ws_set_ptime_prop(handle_->get(), ptime_ ? 1 : 0);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2))
    trace.writeTrace("Setting ptime property - status = %d", ptime_status);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("calling ws_load_scopes");
  status.set_status(ws_load_scopes(handle_->get(), scopes_, scope_count_));
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2))
    trace.writeTrace("ws_load_scopes - status is %d", status.status());
  // Written after a failed load too, so a client that was sent SyncFetchBegin is also sent
  // SyncFetchEnd. The separate status keeps the first error: a failure to write the end part is
  // reported just when the load itself went well.
  if (began_) {
    WCM_Status end;
    add_end_response(end);
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2))
      trace.writeTrace("add_end_response - status is %d", end.status());
    if (status.is_ok()) status.set_status(end.status());
  }
}

void WQW_WsSyncFetch::start_observing(WCM_Status& status) {
  // Takes the place of run when the caller does the loading on a borrowed handle. The handle must
  // already be set, since nothing here opens one. Setting started_by_observer_ leaves the end part
  // and the unhooking of the observer to the destructor, so this object has to live until the
  // caller's load is over.
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "start_observing");
  install_load_observer(status);
  set_load_preferences(status);
  session_timestamp_ = unix_nt_time(nullptr);
  started_by_observer_ = true;
}

// Rules are sent when the request names files alone. One directory among the scopes, or one failed
// test, is enough for false: with "a.c" and the directory "src" no record carries a rule. A
// follow-up with scopes skips the tests and gets true.
bool WQW_WsSyncFetch::should_send_cspec_rule(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "should_send_cspec_rule");
  if (scope_count_ == 0) return false;
  if (follow_up_) return true;
  for (int i = 0; i < scope_count_; ++i) {
    const bool is_dir = facade_->is_directory(view_root_, scopes_[i], status);
    if (is_dir || !status.is_ok()) return false;
  }
  return true;
}

// The handle keeps the address of observer_, not a copy, which is why the record is a member and
// why the destructor unhooks it from a borrowed handle. Zeroing it first leaves the callbacks that
// are not assigned below null.
void WQW_WsSyncFetch::install_load_observer(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "install_load_observer");
  status.set_ok();
  std::memset(&observer_, 0, sizeof observer_);
  // The cast to the base comes before the pointer is stored, so what the callbacks receive is the
  // address of the WQW_WsLoadSink part of this object, which may differ from the address of the
  // object itself.
  observer_.user = static_cast<WQW_WsLoadSink*>(this);
  observer_.unvisited = ws_obsvr_fat_unvisited_wso_cbk;
  observer_.end_session = ws_obsvr_end_session_cbk;
  observer_.element = ws_obsvr_fat_obj_end_cbk;
  observer_.begin_session = ws_obsvr_begin_session_cbk;
  observer_.renamed = ws_obsvr_renamed_one_cbk;
  ws_set_load_observer(handle_->get(), &observer_);
}

// Builds the bits from the members, so those must be final before set_load_preferences is called.
// A plain sync from the repository, with no preview, deferral or removed scopes, gives 0x400 +
// 0x80000 + 0x40000 + 0x400000 = 0x4c0400. A preview from the view with scopes gives 0x400 +
// 0x80000 + 0x100000 + 0x200000 + 0x1000008 = 0x1380408. An unknown mode sets an error, and the
// caller then discards the value.
uint32_t WQW_WsSyncFetch::load_preferences(WCM_Status& status) const {
  uint32_t value = 0;
  if (!full_unload_records_) value |= k_pref_short_unloads;
  if (follow_up_) value |= k_pref_follow_up;
  value |= k_pref_always;
  if (scope_count_ > 0 && (preview_ || sync_mode_ == SYNC_FROM_VIEW)) value |= k_pref_scopes_as_given;
  if (abort_in_progress_sync_) value |= k_pref_take_over;
  if (preview_ || defer_load_) value |= k_pref_report_only;
  if (sync_mode_ == SYNC_FROM_VOB) {
    value |= k_pref_from_vob;
    if (!preview_ && !defer_load_) value |= k_pref_vob_now;
    if (removed_count_ > 0) value |= k_pref_outside_scopes;
  } else if (sync_mode_ == SYNC_FROM_VIEW) {
    value |= k_pref_from_view;
    if (!preview_ && !defer_load_) value |= k_pref_view_now;
  } else {
    tbs_log_int_error(k_facility, "sync mode \"%d\".\n", IMSG_NO_CATALOGUE, __FILE__, __LINE__, sync_mode_);
    status.set_status(WCM_STATUS_ERROR);
  }
  return value;
}

void WQW_WsSyncFetch::set_load_preferences(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_load_preferences");
  const uint32_t value = load_preferences(status);
  if (!status.is_ok()) return;
  status.set_status(ws_set_load_preferences(handle_->get(), value, 1));
}

// Adds the requested scopes that no current rule covers, and drops the current rules that the
// added ones cover. With rules "a\b" and "c" and a request for "a", the added list is "a", the
// kept list is "c", and the rules become "c" and "a". A request that is already covered changes
// nothing.
void WQW_WsSyncFetch::add_load_rules(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_load_rules");
  status.set_ok();
  if (scope_count_ == 0) return;
  char** current = nullptr;
  int current_count = 0;
  if (!status.set_status(ws_get_scopes(handle_->get(), &current, &current_count))) return;
  std::vector<const char*> added;
  for (int i = 0; i < scope_count_; ++i) {
    if (fileutl_pname_scoped_by_list(current, current_count, scopes_[i]) == -1) added.push_back(scopes_[i]);
  }
  std::vector<const char*> kept;
  for (int i = 0; i < current_count; ++i) {
    if (added.empty() ||
        fileutl_pname_scoped_by_list(added.data(), static_cast<int>(added.size()), current[i]) == -1)
      kept.push_back(current[i]);
  }
  if (!added.empty()) {
    // If all current rules were kept, the new ones are just added. As soon as one has been dropped
    // the whole list has to be replaced, because adding alone would leave the dropped rule in
    // place.
    if (static_cast<int>(kept.size()) == current_count) {
      status.set_status(ws_add_scopes(handle_->get(), added.data(), static_cast<int>(added.size())));
    } else {
      std::vector<const char*> list(kept);
      list.insert(list.end(), added.begin(), added.end());
      status.set_status(ws_replace_scopes(handle_->get(), list.data(), static_cast<int>(list.size()), 1));
    }
  }
  // Freed last, because kept and list hold pointers into current that the calls above still read.
  ws_free_scopes(current, current_count);
}

// ---- The callbacks' work
// ------------------------------------------------------------------------------------

int64_t WQW_WsSyncFetch::clock_now() { return static_cast<int64_t>(std::floor(vcstore_clock_seconds())); }

view_handle_t WQW_WsSyncFetch::view_handle() {
  if (view_ == nullptr) view_ = ws_get_view_handle(handle_->get(), 0);
  return view_;
}

// STATUS_STOP is also what write sets when the response can no longer be written, so a cancelled
// load and a lost client look the same to the load. The marker is cleaned up as soon as it has
// been acted on, without waiting for the destructor.
void WQW_WsSyncFetch::check_cancel(WCM_Status& status) {
  if (cancel_.is_cancelled()) {
    status.set_status(STATUS_STOP);
    cancel_.cleanup_cancel();
  }
}

// The session id goes to cancel_ before the begin part tells it to the client, so cancel_ already
// knows the session when the client's first cancel can arrive. A part that could not be written
// leaves began_ false, and then no end part is tried.
void WQW_WsSyncFetch::begin_session(uint32_t session_id, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "begin_session");
  if (follow_up_) return;
  session_id_ = session_id;
  cancel_.set_sessionid(static_cast<long>(session_id));
  add_begin_response(status);
  last_write_ = clock_now();
  if (status.is_ok()) began_ = true;
}

// Progress is due when more than k_progress_period seconds have passed: with last_write_ at 100,
// ticks at 101 and 102 stay silent and one at 103 writes. Callbacks that write a part move
// last_write_ as well, so progress fills the quiet stretches between them. The local status is
// dropped, so a failed progress part does not by itself end the load.
void WQW_WsSyncFetch::progress_tick(int64_t now) {
  if (now > last_write_ + k_progress_period) {
    WCM_Status status;
    add_progress_response(status);
    last_write_ = now;
  }
}

void WQW_WsSyncFetch::renamed_one(const char* src_dir, const char* src_leaf, const char* dst_dir,
                                  const char* dst_leaf, bool quiet, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "renamed_one");
  ++element_count_;
  // A quiet rename counts as an element and may cause a progress part, but the client is not told
  // about the rename itself.
  if (quiet) {
    progress_tick(clock_now());
    return;
  }
  add_rename_response(src_dir, src_leaf, dst_dir, dst_leaf, status);
  if (status.is_ok()) last_write_ = clock_now();
}

// Records carry a leaf without its directory, so the directory is announced whenever it differs
// from the previous one. Elements in "", "a", "a" and "" again produce two contexts, one for "a"
// and one for the return to the root. The text is copied into the pool because dir_context_ is
// compared in later callbacks, after the caller's text may be gone.
bool WQW_WsSyncFetch::announce_dir_context(const char* dir, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "announce_dir_context");
  char vob_root[1024] = {};
  // The copy-area root itself lies in no repository: its context names none.
  if (dir[0] != '\0') {
    char path[1024] = "/";
    if (!status.set_status(strutl_concat(path, dir, sizeof path))) return false;
    facade_->get_vob_root(path, vob_root, status);
    if (!status.is_ok()) return false;
  }
  const char* copy = WQW_RPC_STRDUP(*pool_, dir, status);
  if (copy == nullptr) return false;
  dir_context_ = copy;
  add_dir_context_response(copy, vob_root, status);
  return status.is_ok();
}

void WQW_WsSyncFetch::unvisited_object(const ws_wso_t& object, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unvisited_object");
  ++element_count_;
  const char* dir = text_or_empty(object.dir);
  const char* leaf = text_or_empty(object.leaf);
  if (object.state == WS_WSO_UNLOAD) {
    // The comparison comes first, so a run of unloads in one directory costs a single context
    // part. If the context cannot be announced the record is not sent either, since the client
    // would place the leaf in the wrong directory.
    if (std::strcmp(dir, dir_context_) != 0 && !announce_dir_context(dir, status)) return;
    add_unload_elem_response(leaf, object.checked_out == 1, status);
    if (status.is_ok()) last_write_ = clock_now();
  } else if (object.state == WS_WSO_UNDECIDED) {
    // An undecided unload does not fail the fetch by itself. It is logged as a warning and the
    // client gets no record of it; outside a preview the object is also invalidated in the view,
    // and just an error from that call reaches the status.
    std::string path = std::string(dir) + "\\" + leaf;
    imsg_print(IMSG_KIND_WARNING, wqw_lib(), k_msg_cannot_decide_unload, path.c_str());
    if (!preview_) {
      const int code = view_ws_invalidate_object(view_handle(), path.c_str(), 1);
      if (code != 0) status.set_status(code);
    }
    progress_tick(clock_now());
  } else {
    tbs_log_int_error(k_facility, "state %d for \"%s%s%s\".\n", IMSG_NO_CATALOGUE, __FILE__, __LINE__,
                      static_cast<int>(object.state), dir, "\\", leaf);
    status.set_status(WCM_STATUS_ERROR);
  }
}

// The rules are asked for once per fetch object, at the first element that needs them, and nothing
// refreshes them afterwards. A call before add_load_rules would therefore keep the older list. The
// flag is set ahead of the request, so a failed one is not repeated for each element.
void WQW_WsSyncFetch::load_current_scopes(WCM_Status& status) {
  if (current_loaded_) return;
  current_loaded_ = true;
  status.set_status(ws_get_scopes(handle_->get(), &current_scopes_, &current_count_));
}

const char* WQW_WsSyncFetch::element_scope_path(const ws_elem_t& element) {
  // Relative, as the load scopes are: a path with a leading separator would lie in none of them.
  const char* dir = text_or_empty(element.dir);
  if (dir[0] == '\0') return pool_->strdup(text_or_empty(element.leaf));
  return pool_->strcat(3, dir, "\\", text_or_empty(element.leaf));
}

// Being in a removed scope is not enough: the path must also lie outside the rules that remain.
// With "src" removed and a rule "src\lib" still in force, "src\b.c" is to be unloaded while
// "src\lib\a.c" stays. The rules are fetched after the cheaper test has matched.
bool WQW_WsSyncFetch::is_in_removed_scopes(const ws_elem_t& element, WCM_Status& status) {
  if (removed_count_ == 0) return false;
  const char* path = element_scope_path(element);
  if (path == nullptr || fileutl_pname_scoped_by_list(removed_scopes_, removed_count_, path) == -1)
    return false;
  load_current_scopes(status);
  return fileutl_pname_scoped_by_list(current_scopes_, current_count_, path) == -1;
}

// True for a checked-out directory that has no previous version and lies within the load rules.
// The caller sends such a directory by the predecessor of its checkout, past the test that leaves
// other checked-out elements out.
bool WQW_WsSyncFetch::is_new_dir_checkout_in_scope(const ws_elem_t& element, WCM_Status& status) {
  const ws_update_t& upd = *element.update;
  if (upd.next_attr.ftype != WS_FTYPE_DIRECTORY || (upd.flags & k_upd_checked_out) == 0 ||
      !is_null(upd.prev_oid))
    return false;
  load_current_scopes(status);
  const char* path = element_scope_path(element);
  return path != nullptr && fileutl_pname_scoped_by_list(current_scopes_, current_count_, path) != -1;
}

void WQW_WsSyncFetch::trace_upd_info(const char* path, const ws_elem_t& element) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "trace_upd_info");
  const ws_update_t& upd = *element.update;
  char pr[TBS_UUID_STR_SIZE], po[TBS_UUID_STR_SIZE], nr[TBS_UUID_STR_SIZE], no[TBS_UUID_STR_SIZE];
  trace.writeTrace("%s: ftype %d flags 0x%x prev %s %s next %s %s", path, upd.next_attr.ftype, upd.flags,
                   tbs_uuid_to_str(&upd.prev_replica, pr), tbs_oid_to_str(&upd.prev_oid, po),
                   tbs_uuid_to_str(&upd.next_replica, nr), tbs_oid_to_str(&upd.next_oid, no));
}

// An element ends in one of three ways: left out with a progress tick, sent as a short unload
// record, or sent as a full record with its contents after it. The order of the parts is part of
// the protocol: directory context, then SyncElemInfo, then SyncElemData.
void WQW_WsSyncFetch::one_element_callback(const char* path, const ws_elem_t& element, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "one_element_callback");
  ++element_count_;
  if (imsg_get_desired_verbosity() > 1 && imsg_should_trace(k_facility, 2)) trace_upd_info(path, element);
  const ws_update_t& upd = *element.update;
  if (upd.skip != 0) {
    progress_tick(clock_now());
    return;
  }
  const bool checked_out = (upd.flags & k_upd_checked_out) != 0;
  const int ftype = upd.next_attr.ftype;
  bool unload = false;
  bool new_dir_checkout = false;
  if (sync_mode_ == SYNC_FROM_VOB) {
    unload = is_in_removed_scopes(element, status);
    if (!unload) {
      new_dir_checkout = is_new_dir_checkout_in_scope(element, status);
      if (!new_dir_checkout) {
        bool send = true;
        // In a sync from the repository a checked-out element is left out unless k_upd_refresh is
        // set. What remains is sent if replica or oid changed: going from version 1 to version 1
        // of the same replica is skipped, going from 1 to 2 is sent.
        if (checked_out && (upd.flags & k_upd_refresh) == 0) {
          send = false;
        } else {
          send =
              !tbs_uuid_eq(&upd.prev_replica, &upd.next_replica) || !tbs_oid_eq(&upd.prev_oid, &upd.next_oid);
        }
        if (!send) {
          progress_tick(clock_now());
          return;
        }
      }
    }
  } else {
    unload = is_null(upd.prev_oid) && !(checked_out && ftype == WS_FTYPE_DIRECTORY);
  }
  status.set_ok();
  const char* dir = text_or_empty(element.dir);
  const char* leaf = text_or_empty(element.leaf);
  if (std::strcmp(dir, dir_context_) != 0 && !announce_dir_context(dir, status)) return;
  // With full_unload_records_ set, an unload takes the long way below and gets a full SyncElemInfo
  // instead of the short one.
  if (unload && !full_unload_records_) {
    add_unload_elem_response(leaf, checked_out, status);
    if (status.is_ok()) last_write_ = clock_now();
    return;
  }
  bool frozen = false;
  // The question is put for files alone. A checked-out directory keeps frozen false and is
  // therefore marked NextVerIsUnfrozenCheckOut in its record.
  if (checked_out && ftype == WS_FTYPE_FILE) {
    int result = 0;
    if (!status.set_status(view_ws_is_frozen_object(view_handle(), dir, leaf, &result))) {
      imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_error_in, "view_ws_is_frozen_object", status.strerror());
      return;
    }
    frozen = result == 1;
  }
  // Two cases are sent as the version the checkout was made from: a checked-out file in a sync
  // from the view, and a new directory checkout in a sync from the repository. The co_ values
  // below then replace those of the update record.
  const bool use_checkout =
      (checked_out && sync_mode_ == SYNC_FROM_VIEW && ftype == WS_FTYPE_FILE) || new_dir_checkout;
  tbs_oid_t co_oid = TBS_OID_NULL;
  ws_attr_t co_attr;
  std::memset(&co_attr, 0, sizeof co_attr);
  tbs_uuid_t co_replica = TBS_UUID_NULL;
  char co_contents[1024] = {};
  if (use_checkout) {
    get_checkout_info(element, co_oid, co_attr, co_replica, co_contents, status);
    if (!status.is_ok()) return;
  }
  add_elem_info_response(frozen, element, use_checkout, co_oid, co_attr, status);
  if (!status.is_ok()) return;
  // A preview or a deferred load sends the record without contents and leaves no trace in the
  // access log. Otherwise the load is logged after its data went out, under the next version of
  // the update record, even where the predecessor's contents were sent.
  if (!preview_ && !defer_load_) {
    add_ver_data_response(path, element, use_checkout, co_replica, co_contents, status);
    if (!status.is_ok()) return;
    WQW_AccessLog* log = WQW_AccessLog::instance();
    tbs_uuid_t view_uuid;
    if (log != nullptr && view_get_uuid(view_handle(), &view_uuid) == 0) {
      log->log_load(view_uuid, upd.next_replica, upd.next_oid);
    }
  }
  last_write_ = clock_now();
}

// Works its way from the checked-out version to the one it came from: replica to repository
// handle, version to element, element and this view's uuid to the checkout, and from there the
// predecessor's oid and attributes. For a file it also gets the path of the cleartext; for other
// types contents keeps what the caller put in.
void WQW_WsSyncFetch::get_checkout_info(const ws_elem_t& element, tbs_oid_t& next_oid, ws_attr_t& attr,
                                        tbs_uuid_t& replica, char (&contents)[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_checkout_info");
  const ws_update_t& upd = *element.update;
  replica = upd.next_replica;
  tbs_oid_t replica_oid;
  tbs_uuid_to_oid(&replica, &replica_oid);
  vob_vob_h_t vob = nullptr;
  if (!status.set_status(vob_ob_replica_oid_to_vobh(&replica_oid, &vob))) return;
  vob_dbid_t version = 0;
  vob_dbid_t elem = 0;
  if (!status.set_status(vob_obj_oid_to_dbid(vob, &upd.next_oid, &version)) ||
      !status.set_status(vob_ver_get_element(vob, version, &elem)))
    return;
  tbs_uuid_t view_uuid;
  if (!status.set_status(view_get_uuid(view_handle(), &view_uuid))) return;
  vob_ckout_info_t checkout;
  if (!status.set_status(vob_elem_get_ckout(vob, elem, &view_uuid, &checkout))) return;
  int mtype = 0;
  if (vob_obj_get_mtype(vob, checkout.predecessor, &mtype) != 0) {
    status.set_status(WCM_STATUS_ERROR);
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_predecessor_gone, static_cast<int>(checkout.predecessor));
  }
  if (!status.set_status(vob_obj_get_oid(vob, checkout.predecessor, &next_oid))) return;
  view_obj_t object = nullptr;
  if (!status.set_status(view_find_oid(view_handle(), element.version_fh, &next_oid, &object, &attr))) return;
  // From here on object is held and must reach view_free_obj, so the errors below set the status
  // and fall through instead of returning.
  if (attr.ftype == WS_FTYPE_FILE) {
    int in_view = 0;
    if (!status.set_status(view_cltxt(view_handle(), object, sizeof contents, contents, &in_view))) {
      imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_error_in, "view_cltxt", status.strerror());
    } else if (in_view == 0) {
      status.set_status(WCM_STATUS_ERROR);
      tbs_log_int_error(k_facility, "cleartext resides in view?", IMSG_NO_CATALOGUE, __FILE__, __LINE__);
    }
  }
  view_free_obj(object);
}

const char* WQW_WsSyncFetch::get_cspec_rule(const ws_elem_t& element, bool checked_out, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_cspec_rule");
  // An empty text is a regular answer: rules are not wanted, the look-up failed, or the rule could
  // not be formatted. Just the failed look-up sets the status. A formatted rule lives in the pool,
  // so the caller does not free it.
  if (!send_rules_) return "";
  if (checked_out) return "CHECKEDOUT";
  const char* dir = text_or_empty(element.dir);
  // An element at the root gets its leaf alone, without a leading separator: directory "src" and
  // leaf "a.c" give "src/a.c", an empty directory gives "a.c".
  std::string path = dir[0] != '\0' ? std::string(dir) + "/" + text_or_empty(element.leaf)
                                    : std::string(text_or_empty(element.leaf));
  view_attr_t attr;
  unsigned flags = 0;
  int rule = -1;
  if (!status.set_status(ws_lookup_ext(handle_->get(), path.c_str(), 1, 1,
                                       sync_mode_ == SYNC_FROM_VOB ? 1 : 0, &attr, &flags, &rule))) {
    return "";
  }
  char* text = static_cast<char*>(pool_->calloc(1024));
  if (text == nullptr) return "";
  if (view_spec_rule_format(view_handle(), rule, 1, 1, 1024, nullptr, text) != 0) return "";
  WQW_WQase::convert_pname_to_global(text);
  return text;
}

// ---- The parts
// ----------------------------------------------------------------------------------------------

bool WQW_WsSyncFetch::write(const WQW_MultipartData& part, bool flush, WCM_Status& status) {
  // A true result of write_part means failure, hence the negated test. A failure that is returned
  // and one that is thrown end the same way, with STATUS_STOP, so the exception does not travel up
  // through the load library's callbacks.
  try {
    if (!response_->write_part(part, flush)) return true;
  } catch (const WQW_ResponseWriteErrorException&) {
  }
  status.set_status(STATUS_STOP);
  return false;
}

void WQW_WsSyncFetch::add_begin_response(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_begin_response");
  WQW_ResultPart part("SyncFetchBegin");
  part.add_header_int64("SessionTimestamp", session_timestamp_);
  part.add_header_ulong("SessionId", session_id_);
  if (loaded_count_ > 0) part.add_header_long("LoadedElemCnt", loaded_count_);
  write(part, false, status);
}

void WQW_WsSyncFetch::add_dir_context_response(const char* dir, const char* vob_root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_dir_context_response");
  char buffer[WQW_PNAME_BUFFER_SIZE];
  WQW_ResultPart part("SyncDirContext");
  part.add_header("Pname", pname_to_slashes(dir, buffer));
  part.add_header("VobRoot", vob_root);
  write(part, false, status);
}

void WQW_WsSyncFetch::add_unload_elem_response(const char* leaf, bool checked_out, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_unload_elem_response");
  WQW_ResultPart part("SyncElemInfo");
  part.add_header("ShortRec", "1");
  part.add_header("Leaf", leaf);
  // The null version is what makes the record an unload, just as a null NextVerOid does in a
  // commit request. ShortRec tells the client not to expect the headers of a full record.
  part.add_header("NextVerOid", oid_dstr(TBS_OID_NULL).c_str());
  part.add_header_bool("NextVerCheckedOut", checked_out);
  write(part, false, status);
}

void WQW_WsSyncFetch::add_elem_info_response(bool frozen, const ws_elem_t& element, bool use_checkout,
                                             const tbs_oid_t& co_oid, const ws_attr_t& co_attr,
                                             WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_elem_info_response");
  const ws_update_t& upd = *element.update;
  const bool checked_out = (upd.flags & k_upd_checked_out) != 0;
  const bool slink = (upd.flags & k_upd_slink) != 0;
  const tbs_oid_t& prev_oid = upd.prev_oid;
  const tbs_uuid_t& prev_replica = upd.prev_replica;
  tbs_oid_t next_oid = upd.next_oid;
  tbs_uuid_t next_replica = upd.next_replica;
  ws_attr_t attr = upd.next_attr;
  if (use_checkout) {
    next_oid = co_oid;
    attr = co_attr;
  } else if (checked_out && attr.ftype == WS_FTYPE_DIRECTORY && is_null(prev_oid)) {
    // A checked-out directory without a previous version is sent with no next version: NextVerId
    // is empty and NextVerOid null, while type, mode and the checked-out mark still come from the
    // update record.
    next_oid = TBS_OID_NULL;
    next_replica = TBS_UUID_NULL;
  }
  char prev_id[1024] = {};
  if (!is_null(prev_oid)) {
    ws_get_idstr(&prev_replica, &prev_oid, prev_id, sizeof prev_id);
    // A usable version id starts with a backslash. Anything else, an empty text included, is
    // replaced by a message, so a previous version that can no longer be named does not look like
    // a missing one.
    if (prev_id[0] != '\\') imsg_sprintf(prev_id, sizeof prev_id, wqw_lib(), k_msg_version_gone);
  }
  char next_id[1024] = {};
  if (!is_null(next_oid)) {
    if (tbs_oid_eq(&next_oid, &prev_oid)) {
      // The same version on both sides is not looked up twice, and a replacement message set above
      // is carried over with it. The copy relies on both buffers having the same size.
      std::memcpy(next_id, prev_id, sizeof next_id);
    } else {
      ws_get_idstr(&next_replica, &next_oid, next_id, sizeof next_id);
    }
  }
  WCM_Status rule_status;
  const char* rule = get_cspec_rule(element, checked_out, rule_status);
  char prev_buffer[WQW_PNAME_BUFFER_SIZE];
  char next_buffer[WQW_PNAME_BUFFER_SIZE];
  char fh_text[WQW_FH_TEXT_SIZE];
  WQW_ResultPart part("SyncElemInfo");
  part.add_header("Leaf", text_or_empty(element.leaf));
  part.add_header("PrevVerId", pname_to_slashes(prev_id, prev_buffer));
  part.add_header("PrevVerOid", oid_dstr(prev_oid).c_str());
  part.add_header("NextVerId", pname_to_slashes(next_id, next_buffer));
  part.add_header("NextVerCspecRule", rule);
  part.add_header("NextVerOid", oid_dstr(next_oid).c_str());
  part.add_header_bool("NextVerCheckedOut", checked_out);
  if (checked_out && !frozen) part.add_header("NextVerIsUnfrozenCheckOut", "1");
  part.add_header("NextVerFtype", ftype_text(attr.ftype));
  part.add_header_ulong("NextVerFmode", attr.mode);
  part.add_header_int64("NextVerSize", attr.size);
  // NextVerDfh is written in each full record, and this zero handle is sent where the element has
  // no handle of its own.
  view_fhandle_s none{};
  part.add_header("NextVerDfh",
                  encode_fh(element.version_fh != nullptr ? element.version_fh : &none, fh_text));
  part.add_header_bool("NextVerIsSlink", slink);
  if (slink) {
    part.add_header("NextVerSlinkTgtDfh",
                    encode_fh(element.target_fh != nullptr ? element.target_fh : &none, fh_text));
    part.add_header("NextVerSlinkTgtLeaf", text_or_empty(element.target_leaf));
  }
  part.add_header_long("ModifiedTime", attr.mtime);
  write(part, true, status);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2))
    trace.writeTrace("SyncElemInfo %s\n", text_or_empty(element.leaf));
  // A failed look-up of the rule still sends the record, then ends the element's handling.
  if (status.is_ok() && !rule_status.is_ok()) status.set_status(rule_status.status());
}

void WQW_WsSyncFetch::add_ver_data_response(const char* path, const ws_elem_t& element, bool use_checkout,
                                            const tbs_uuid_t& replica, const char* contents,
                                            WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_ver_data_response");
  const ws_update_t& upd = *element.update;
  // A data_file_ takes precedence over everything below: its contents are sent without a look at
  // the element's type or checkout state, and without the cancel marker.
  if (data_file_ != nullptr) {
    unix_nt_stat64_t st;
    if (unix_nt_stati64(data_file_, &st) != 0) {
      status.set_status(tbs_errno2status(errno));
      imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_unable_to_size, data_file_, status.strerror());
      return;
    }
    add_elem_data_response(data_file_, st.size, accept_compressed_, nullptr, status);
    return;
  }
  if (upd.next_attr.ftype != WS_FTYPE_FILE) return;
  const bool checked_out = (upd.flags & k_upd_checked_out) != 0;
  const bool has_transfer = upd.xfer_text[0] != '\0';
  // From the repository, contents are sent for elements that are not checked out and have a
  // transfer text. From the view, either of the two is enough. A checked-out file refreshed in a
  // sync from the repository thus gets a record but no data.
  const bool has_contents =
      sync_mode_ == SYNC_FROM_VOB ? !checked_out && has_transfer : checked_out || has_transfer;
  if (!has_contents) return;
  tbs_uuid_t uuid = TBS_UUID_NULL;
  const char* text = "";
  int transfer = 0;
  char constructed[1024] = {};
  // Chooses whose storage the contents come from: the predecessor's cleartext for a checkout, the
  // view's own uuid when the update names no replica, and otherwise the replica and text of the
  // update. The transfer value is 0 for the view's own contents and 1 for the other two.
  if (use_checkout) {
    uuid = replica;
    text = contents;
    transfer = 1;
  } else {
    if ((upd.flags & k_upd_construct) != 0) {
      if (element.object == nullptr) {
        imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_unexpected_value, "WQW_WsSyncFetch::add_ver_data_response");
        status.set_status(WCM_STATUS_ERROR);
        return;
      }
      int in_view = 0;
      if (!status.set_status(view_cltxt(view_handle(), const_cast<view_obj_t>(element.object),
                                        sizeof constructed, constructed, &in_view))) {
        imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_error_in, "view_cltxt", status.strerror());
        return;
      }
    }
    if (is_null(upd.xfer_replica)) {
      const tbs_uuid_t* own = ws_get_view_uuid(handle_->get());
      if (own != nullptr) uuid = *own;
      text = constructed;
      transfer = 0;
    } else {
      uuid = upd.xfer_replica;
      text = upd.xfer_text;
      transfer = 1;
    }
  }
  TemporaryFile temporary;
  // Made in the process's trash folder, which the next start sweeps when this server ends at once.
  const std::string temporary_folder = WQW_TrashFolder::folder();
  FILE* made = fileutl_tmpfile_ext_binary(temporary_folder.empty() ? nullptr : temporary_folder.c_str(),
                                          k_class, nullptr, temporary.name, sizeof temporary.name);
  if (made != nullptr) {
    // What is needed is the name; the file is closed here because ws_xfer_recvfile is given the
    // path and not the stream.
    std::fclose(made);
  } else {
    temporary.name[0] = '\0';
  }
  const char* source = temporary.name;
  char in_place[1024] = {};
  const int code = ws_xfer_recvfile(transfer, &uuid, text, temporary.name, &xfer_cache_);
  status.set_status(code);
  // Not found is no error yet: the contents are then read where they lie, through the translated
  // path. The temporary file is still removed on return, but the file at in_place is not, since
  // TemporaryFile knows just its own name.
  if (status.is_not_found()) {
    if (!status.set_status(ws_xlate_cltxt_pname(&uuid, text, in_place, sizeof in_place))) {
      imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_error_in, "ws_xlate_cltxt_pname", status.strerror());
      return;
    }
    source = in_place;
  } else if (!status.is_ok()) {
    imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_error_in, "ws_xfer_recvfile", status.strerror());
    return;
  }
  unix_nt_stat64_t st;
  // The length is taken from the file about to be sent and not from the size in the update record,
  // because the data part announces this many bytes.
  if (unix_nt_stati64(source, &st) != 0) {
    status.set_status(tbs_errno2status(errno));
    imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_unable_to_size, source, status.strerror());
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("contents of %s from %s", path, source);
  add_elem_data_response(source, st.size, accept_compressed_, &cancel_, status);
}

void WQW_WsSyncFetch::add_elem_data_response(const char* path, int64_t size, bool accept_compressed,
                                             WQW_Cancel* cancel, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_elem_data_response");
  SyncElemDataSource source(path, size, accept_compressed);
  if (!source.open()) {
    // Saved at once, because the calls that follow may change errno. A failed open that left errno
    // at zero is reported as not found.
    const int error = errno;
    status.set_status(error != 0 ? tbs_errno2status(error) : WCM_STATUS_NOT_FOUND_NO_ERRNO);
    imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_unable_to_access, path, status.strerror());
    return;
  }
  // Handed to the part by address, so that a read error met while the part is being written is
  // still known below, where the message is chosen.
  int read_error = 0;
  WQW_MultipartData part("SyncElemData", source.content_type(), source.stream(), source.length(),
                         &read_error);
  if (cancel != nullptr) part.set_cancel(true, cancel);
  bool failed = false;
  try {
    failed = response_->write_part(part, true);
  } catch (const WQW_ResponseWriteErrorException&) {
    failed = true;
  }
  std::istream& in = *source.stream();
  // The order of the tests matters. A failed write comes first, as the source may then have been
  // read in part. The end of the file comes before the general failure, because a read that runs
  // short sets both eofbit and failbit; that means the file had fewer bytes than announced.
  if (failed) {
    // The status first holds the real error so that the message can name it, and then becomes
    // STATUS_STOP. The load is ended here because a data part that broke off cannot be taken back
    // from the response.
    status.set_status(TBS_ST_IO_ERROR);
    imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_unable_to_write, "RPC response stream", status.strerror());
    status.set_status(STATUS_STOP);
  } else if (in.eof()) {
    status.set_status(WCM_STATUS_ERROR);
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_premature_eof, path, size);
    status.set_status(STATUS_STOP);
  } else if (in.fail()) {
    status.set_status(read_error != 0 ? tbs_errno2status(read_error) : TBS_ST_IO_ERROR);
    imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_unable_to_read, path, status.strerror());
    status.set_status(STATUS_STOP);
  }
}

void WQW_WsSyncFetch::add_rename_response(const char* src_dir, const char* src_leaf, const char* dst_dir,
                                          const char* dst_leaf, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_rename_response");
  char src[WQW_PNAME_BUFFER_SIZE];
  char dst[WQW_PNAME_BUFFER_SIZE];
  // A rename carries both of its directories in full, so it needs no directory context and leaves
  // dir_context_ alone.
  WQW_ResultPart part("SyncRenameElem");
  part.add_header("SrcDirPname", pname_to_slashes(text_or_empty(src_dir), src));
  part.add_header("SrcName", text_or_empty(src_leaf));
  part.add_header("DstDirPname", pname_to_slashes(text_or_empty(dst_dir), dst));
  part.add_header("DstName", text_or_empty(dst_leaf));
  write(part, false, status);
}

void WQW_WsSyncFetch::add_progress_response(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_progress_response");
  WQW_ResultPart part("SyncProgress");
  part.add_header_long("CurElemCnt", static_cast<long>(element_count_));
  // Flushed at once, since a progress part that waits in a buffer tells the client nothing.
  write(part, true, status);
}

void WQW_WsSyncFetch::add_end_response(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_end_response");
  WQW_ResultPart part("SyncFetchEnd");
  // The end part also follows a failed load, so it is this flag that tells the client how the
  // fetch went. It is true if the session was marked as ended and no unvisited object was counted
  // as failed.
  part.add_header_bool("FetchCompletedOK", session_ended_ && failed_unvisited_ == 0);
  write(part, false, status);
}

// The facade's request method (wqw_wqase.h) lives with the fetch it runs, so that the facade's own files
// never call up into the fetch or its argument reader.
void WQW_WQase::ws_sync_fetch_rpc(const char* rpcargs, bool accept_compressed, std::ostream& out,
                                  WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, wqw_wqase_internal::k_class, "ws_sync_fetch_rpc");
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, this);
  // Declared after the response so that it is destroyed before it: the fetch keeps a pointer to
  // the response, and its destructor can still write to it.
  WQW_WsSyncFetch fetch(this, rpcargs, accept_compressed, response, pool);
  fetch.run(status);
  // The response was given the address of status and is destroyed after this block, so the text
  // for a failed fetch is in place by then.
  if (!status.is_ok()) {
    status.format(wqw_lib(), k_msg_sync_fetch);
  }
}
