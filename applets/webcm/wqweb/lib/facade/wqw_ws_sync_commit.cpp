/*
 * Applies a commit request to a copy area: each item either loads an object or slink at a given
 * version or unloads a path. run parses the whole request into items_ first, then opens the handle
 * and a build session, and finally works through the items inside a view load session. A failed
 * item does not stop the ones after it; the failures are counted and decide both the final status
 * and whether the session ends as completed. The destructor gives the build session back before it
 * deletes the handle.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_commit.h"

#include <cstdio>
#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_response_write_error_exception.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_ws_commit.h"
#include "platform/vcstore/view/view_ws_session.h"
#include "platform/vcstore/view/ws_load.h"

using wqw_wqase_internal::text_or_empty;

namespace {

const char k_class[] = "WQW_WsSyncCommit";

// "wqw_lib" texts (0-based).
enum {
  k_msg_invalid_argument = 46,
  k_msg_sync_commit = 196,
  k_msg_malformed_commit = 212,
  k_msg_commit_conflict = 213,
  k_msg_commit_item = 214,
  k_msg_commit_unload = 215,
  k_msg_unload_conflict = 216,
};
// The outside library's texts.
enum { k_tbs_error_in = 46, k_tbs_cannot_convert = 47 };
// What a commit hands the view library: load flags, build-session flags and the kind of load session.
constexpr int k_load_flags = 0x882;
constexpr int k_build_session_flags = 6;
// The status the view library gives an unload that meets another update session.
constexpr int k_unload_conflict = 1002;

// The table for the k_tbs_ texts. Indexes belong to their table: 46 is k_msg_invalid_argument in
// wqw_lib() but k_tbs_error_in here, so table and index must be changed together.
const void* tbs() { return _tbs_cmsg_tbs_msg_table_adr(); }

// A leaf names one entry of its directory: not empty, not "." or "..", no separator.
bool is_one_name(const char* leaf) {
  // Leaves are joined to a directory later, so "..", "a/b" or "a\b" would let an item reach
  // outside the directory it was sent under.
  return leaf != nullptr && leaf[0] != '\0' && std::strcmp(leaf, ".") != 0 && std::strcmp(leaf, "..") != 0 &&
         std::strpbrk(leaf, "/\\") == nullptr;
}

}  // namespace

// Only stores pointers and opens nothing, so the arguments, response and pool must outlive the
// object. A null handle_ and a build_session_ of 0 mean "not opened", which the destructor relies
// on.
WQW_WsSyncCommit::WQW_WsSyncCommit(WQW_WQase* facade, const char* rpcargs, WQW_RpcResponse& response,
                                   WCM_MemPool& pool)
    : view_root_(nullptr),
      facade_(facade),
      response_(&response),
      pool_(&pool),
      rpcargs_(rpcargs),
      handle_(nullptr),
      build_session_(0),
      session_timestamp_(0),
      session_id_(0),
      current_dir_(nullptr),
      item_count_(0),
      items_(nullptr),
      failed_items_(0),
      was_full_sync_(false),
      completed_section_(false),
      completed_ok_(false),
      sync_cancel_(false),
      session_begun_(false) {}

WQW_WsSyncCommit::~WQW_WsSyncCommit() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "~WQW_WsSyncCommit");
  // Covers an object whose run stopped early: no handle, a handle that failed to open, or no build
  // session each skip the release.
  if (handle_ != nullptr && handle_->get() != nullptr && build_session_ != 0) {
    view_handle_t view = ws_get_view_handle(handle_->get(), 0);
    // Detaches the view from the build session before that session is freed, so the view is not
    // left set to a freed one.
    view_set_bhandle(view, view_bhandle_t{0, 0});
    const int code = view_bld_session_free(build_session_);
    if (code != 0)
      imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_error_in, "view_bld_session_free", tbs_strerror(code));
  }
  // Comes last because the view handle used above was obtained through it.
  delete handle_;
}

void WQW_WsSyncCommit::run(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "run");
  status.set_ok();
  // Nothing is committed until the request has parsed to its end, so a malformed last argument
  // leaves the items before it unapplied.
  parse_request(status);
  if (!status.is_ok()) return;
  open_build_session(status);
  if (!status.is_ok()) return;
  try {
    commit_items(status);
  } catch (const WQW_ResponseWriteErrorException&) {
    // With the response broken, the cancel is signalled under the request's session id and the
    // load session is still ended rather than left open.
    cancel_.signal_cancel();
    end_commit_session(status);
  }
}

void WQW_WsSyncCommit::parse_request(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "parse_request");
  items_ = static_cast<SyncCommitItem*>(pool_->flex_alloc(sizeof(SyncCommitItem), 32, 8));
  if (items_ == nullptr) {
    WQW_RPC_INTERNAL_ERROR(status);
    return;
  }
  WQW_RpcArgs args(rpcargs_, *pool_, status);
  args.marker("CommitReqBegin");
  SUM_String root;
  args.view_root(root);
  // The permission check comes before any item is read and before the view is opened.
  if (!args.ok() || !WQW_WQase::may_change_view(root.string(), status)) return;
  view_root_ = WQW_RPC_STRDUP(*pool_, root.string(), status);
  session_timestamp_ = args.long_integer("SessionTimestamp");
  session_id_ = args.long_integer("SessionId");
  if (!args.ok()) return;
  // The id has to be set before commit_items or run can signal a cancel.
  cancel_.set_sessionid(session_id_);
  // Its presence alone asks for the cancel, whatever its value.
  sync_cancel_ = args.optional_text("SyncCancel") != nullptr;
  // The arguments are order-dependent: a Dir applies to the Items after it until the next Dir.
  // ok() is asked again before each probe because the probe before it may itself have failed.
  while (args.ok()) {
    if (args.optional_text("Dir") != nullptr) {
      parse_dir(args, status);
    } else if (args.ok() && args.optional_text("Item") != nullptr) {
      parse_item(args, status);
    } else if (args.ok() && args.optional_text("SyncCompletedBegin") != nullptr) {
      parse_req_sync_completed(args, status);
    } else if (args.ok() && args.optional_text("CommitReqEnd") != nullptr) {
      break;
    } else if (args.ok()) {
      char* name = nullptr;
      char* value = nullptr;
      // Nothing above recognised this argument, so it is taken off the input just to name it in
      // the message. If taking it fails, that failure is kept instead.
      args.parser().next_arg(name, &value, status);
      if (status.is_ok()) {
        status.set_status(WCM_STATUS_ERROR);
        imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_malformed_commit, text_or_empty(name));
      }
    }
  }
}

void WQW_WsSyncCommit::parse_dir(WQW_RpcArgs& args, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "parse_dir");
  char* pname = args.path("Pname");
  args.marker("DirEnd");
  if (!args.ok()) return;
  char joined[1024];
  // The joined path is not used afterwards; the call serves to reject a directory that cannot be
  // placed under the view root.
  if (!WQW_WQase::get_view_pname(view_root_, pname, joined, status)) return;
  while (*pname == '/') ++pname;
  // The view library gets directories relative to the root with backslashes: "/vob/src" ends up as
  // "vob\src".
  pname_to_backslashes_in_place(pname);
  current_dir_ = pname;
}

void WQW_WsSyncCommit::parse_item(WQW_RpcArgs& args, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "parse_item");
  SyncCommitItem item;
  // Zeroing makes is_slink 0 and both handles empty, so an unload item, which skips the block
  // below, carries no leftover values.
  std::memset(&item, 0, sizeof item);
  // Each item keeps the pointer to the current directory, so items under one Dir share the same
  // string.
  item.dir = current_dir_;
  item.target_leaf = "";
  item.leaf = args.text("Leaf");
  if (!args.ok()) return;
  if (!is_one_name(item.leaf)) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    status.format(wqw_lib(), k_msg_invalid_argument, item.leaf);
    return;
  }
  const char* oid_text = args.text("NextVerOid");
  if (!args.ok()) return;
  if (!status.set_status(tbs_str_to_oid(oid_text, &item.oid))) {
    imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_cannot_convert, "tbs_str_to_oid", oid_text, status.strerror());
    return;
  }
  // A null oid marks an unload, which needs only directory and leaf; the file handle and slink
  // arguments are read just for loads.
  if (!tbs_oid_eq(&item.oid, &TBS_OID_NULL)) {
    const char* fh = args.text("Dfh");
    if (!args.ok()) return;
    decode_fh(fh, &item.fh, status);
    item.is_slink = args.flag("NextVerIsSlink") ? 1 : 0;
    if (args.ok() && item.is_slink != 0) {
      const char* target = args.text("SlinkTgtDfh");
      if (args.ok()) decode_fh(target, &item.target_fh, status);
      const char* target_leaf = args.text("SlinkTgtLeaf");
      if (target_leaf != nullptr) item.target_leaf = target_leaf;
    }
  }
  args.marker("ItemEnd");
  if (!args.ok()) return;
  // Room is made before the store, and items_ must take the returned pointer.
  items_ = static_cast<SyncCommitItem*>(pool_->flex_ensure_room(items_, item_count_));
  if (items_ == nullptr) {
    // The count goes back to 0 together with the lost array, so no loop can index a null items_.
    item_count_ = 0;
    WQW_RPC_INTERNAL_ERROR(status);
    return;
  }
  // Reached only after ItemEnd was read, so a half-sent item never enters the list.
  items_[item_count_++] = item;
}

// The flags are read into locals and stored only once the end marker is in, so a broken section
// leaves the members as they were.
void WQW_WsSyncCommit::parse_req_sync_completed(WQW_RpcArgs& args, WCM_Status&) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "parse_req_sync_completed");
  const bool was_full_sync = args.flag("WasFullSync");
  const bool completed_ok = args.flag("CompletedOK");
  args.marker("SyncCompletedEnd");
  if (!args.ok()) return;
  was_full_sync_ = was_full_sync;
  completed_ok_ = completed_ok;
  completed_section_ = true;
}

void WQW_WsSyncCommit::open_build_session(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "open_build_session");
  // Owned by this object from here on, even if the open fails; the destructor deletes it.
  handle_ = new WQW_WsHandle(view_root_, status);
  if (!status.is_ok()) return;
  view_handle_t view = ws_get_view_handle(handle_->get(), 0);
  const view_bhandle_t none{0, 0};
  uint32_t session = 0;
  if (!status.set_status(view_bld_session_flags(view, &none, k_build_session_flags, &session))) {
    imsg_print(IMSG_KIND_ERROR, tbs(), k_tbs_error_in, "view_bld_session_flags", status.strerror());
    return;
  }
  // Stored only after success, so the destructor never frees a session that was not opened.
  build_session_ = session;
  // Ties the view to the new build session, so it must come before the load and unload calls that
  // use this view.
  view_set_bhandle(view, view_bhandle_t{session, 0});
}

void WQW_WsSyncCommit::commit_items(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "commit_items");
  // The cancel asked for by the request is signalled first, before this commit tries to begin its
  // own load session.
  if (sync_cancel_) cancel_.signal_cancel();
  begin_commit_session(status);
  // If the session did not begin, no item is touched and there is no session to end.
  if (!status.is_ok()) return;
  // Declared outside the loop because its last value is used after it.
  WCM_Status item_status;
  for (int i = 0; i < item_count_; ++i) {
    item_status.set_ok();
    if (tbs_oid_eq(&items_[i].oid, &TBS_OID_NULL)) {
      commit_one_unload(items_[i], item_status);
    } else {
      commit_one_load(items_[i], item_status);
    }
    if (!item_status.is_ok()) ++failed_items_;
  }
  if (item_count_ > 0) {
    // The status takes the last item's result and text. If the second of three items fails and the
    // third succeeds, this gives success, and the failed_items_ test below then turns it into
    // WCM_STATUS_ERROR.
    status.set_status(item_status.status());
    if (item_status.text()[0] != '\0') status.add_text(item_status.text());
  }
  if (status.is_ok() && failed_items_ > 0) status.set_status(WCM_STATUS_ERROR);
  // Runs after item failures as well, since a session that was begun has to be ended.
  end_commit_session(status);
}

void WQW_WsSyncCommit::begin_commit_session(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "begin_commit_session");
  status.set_ok();
  char id[32];
  // A 64-bit long needs at most 20 characters and the terminator, so 32 bytes always hold the id.
  std::snprintf(id, sizeof id, "%ld", session_id_);
  int conflict = 0;
  if (!status.set_status(view_ws_begin_load_session(ws_get_view_handle(handle_->get(), 0),
                                                    VIEW_WS_SESSION_COMMIT, id, "", &conflict)))
    return;
  // A conflict is reported beside a successful code, so it needs its own test; without it the
  // commit would go on without having its session.
  if (conflict != 0) {
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_commit_conflict);
    status.set_status(WCM_STATUS_ERROR);
    return;
  }
  session_begun_ = true;
}

void WQW_WsSyncCommit::end_commit_session(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "end_commit_session");
  // The requester's CompletedOK is not enough: a single failed item makes the session end as not
  // completed.
  const bool completed = completed_ok_ && failed_items_ == 0;
  const int code = view_ws_end_load_session(ws_get_view_handle(handle_->get(), 0), completed ? 1 : 0);
  // An earlier failure is kept; the code for ending the session counts only if all went well
  // before.
  if (status.is_ok()) status.set_status(code);
  // The cancel mark is cleared only when the request carried the completed section; without one it
  // stays in place for the session id.
  if (completed_section_) cancel_.cleanup_cancel();
}

void WQW_WsSyncCommit::commit_one_load(const SyncCommitItem& item, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "commit_one_load");
  status.set_ok();
  view_handle_t view = ws_get_view_handle(handle_->get(), 0);
  int flags = 0;
  int state = 0;
  const int code =
      item.is_slink != 0
          ? view_ws_load_one_slink(view, &item.fh, item.dir, item.leaf, &item.target_fh, item.target_leaf,
                                   k_load_flags, 0, 0, 0, &item.oid, &flags, &state)
          : view_ws_load_one_object(view, &item.fh, item.dir, item.leaf, k_load_flags, 0, 0, 0, &item.oid,
                                    &flags, &state);
  status.set_status(code);
  // A good code alone does not prove the load: the state must be VIEW_WS_LOADED, unless the flags
  // say the element is checked out, where not being loaded is accepted.
  if (status.is_ok() && state != VIEW_WS_LOADED && (flags & WS_UPD_CHECKED_OUT) == 0) {
    tbs_log_int_error("wqw_lib", wqw_lib(), k_msg_commit_item, __FILE__, __LINE__, text_or_empty(item.dir),
                      text_or_empty(item.leaf));
    status.set_status(WCM_STATUS_ERROR);
  }
  // One message for both kinds of failure, the library's own code and the state test above.
  if (!status.is_ok()) {
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_commit_item, text_or_empty(item.dir),
               text_or_empty(item.leaf));
  }
}

void WQW_WsSyncCommit::commit_one_unload(const SyncCommitItem& item, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "commit_one_unload");
  status.set_ok();
  const char* dir = text_or_empty(item.dir);
  const char* leaf = text_or_empty(item.leaf);
  // "vob\src" with "a.c" gives "vob\src\a.c"; if either part is empty the other is used alone, so
  // no stray separator appears. Only the joined form allocates, so only it can give null.
  const char* path = dir[0] != '\0' && leaf[0] != '\0' ? pool_->strcat(3, dir, "\\", leaf)
                     : dir[0] != '\0'                  ? dir
                                                       : leaf;
  if (path == nullptr) {
    WQW_RPC_INTERNAL_ERROR(status);
    return;
  }
  const int code = view_ws_unload_one_object_ext(ws_get_view_handle(handle_->get(), 0), 0, 0, path);
  // The conflict gets its own text and is turned into WCM_STATUS_ERROR, while other failing codes
  // stay in the status as they are.
  if (code == k_unload_conflict) {
    status.set_status(WCM_STATUS_ERROR);
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_unload_conflict, path);
  } else if (!status.set_status(code)) {
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_commit_unload, path, status.strerror());
  }
}

// The facade's request method (wqw_wqase.h) lives with the commit it runs, so that the facade's own files
// never call up into the commit or its argument reader.
void WQW_WQase::ws_sync_commit_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                   WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, wqw_wqase_internal::k_class, "ws_sync_commit_rpc");
  status.set_ok();
  // Declared before the commit, which keeps a pointer to it; C++ destroys locals in reverse order,
  // so the response outlives the commit.
  WQW_RpcResponse response(&pool, &status, out, this);
  WQW_WsSyncCommit commit(this, rpcargs, response, pool);
  commit.run(status);
  if (!status.is_ok()) {
    // Puts the overall commit text on any failure, whichever stage it came from; the detailed
    // messages were printed where they arose.
    status.format(wqw_lib(), k_msg_sync_commit);
  }
}
