/*
 * Carries out a checkout request for elements of a web view. The arguments are read whole into
 * items_, then the items are handled one by one: the client's version is compared with the view's,
 * the version rules and replication are checked, and the checkout runs. Items normally gather in a
 * shared batch, and their answers wait in chunk_ until that batch commits, so a client hears of a
 * checkout only once it landed. The request's status serves both as working state and as final
 * result, so a failed item records itself in failed_ and clears the status before the next one.
 */
#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkout_rpc.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_co_act.h"
#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_file_stamp.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_downloads.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_view_confined_path.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/view/ws_follow_up_session.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"
#include "platform/vcstore/vob/vob_utl_series.h"

namespace {

const char k_class[] = "WQW_CheckoutRpc";

// "wqw_rpcs" texts (0-based).
enum {
  k_msg_hijacked = 9,
  k_msg_checkout_problems = 10,
  k_msg_no_view_tag = 20,
  k_msg_cspec_not_in_sync = 21,
  k_msg_unfrozen_lookup = 64,
  k_msg_no_stream = 79,
  k_msg_not_latest = 127,
  k_msg_discordance = 128,
  k_msg_hijack_merge = 179,
  k_msg_stream_not_loaded = 184,
  k_msg_branch_type_not_mastered = 189,
};

// The items of a chunk, which share one batch of changes (cmd_change_batch.h): a chunk's commit costs about
// what one item's would, and another process changing the same repository waits for a chunk at most, a
// fraction of a second at a millisecond an item; past some hundred items the commits' share is small.
constexpr size_t k_chunk_items = 128;

// The "wqw_lib" text of a failed checkout.
constexpr int k_msg_lib_checkout = 0;

// Codes of this operation.
enum {
  k_status_not_latest = 100009,
  k_status_discordance = 100010,
  k_status_branch_made_not_mastered = 100019,
  k_status_branch_type_not_mastered = 100020,
};

// The registry's kind and fields the replication test reads.
constexpr int k_rgy_vob_object = 2;
constexpr int k_field_replica_uuid = 16;
constexpr int k_field_kind_words = 18;

const void* rpcs_msgs() { return _wqw_rpcs_lib_msg_table_adr(); }

// A pool copy of `text` with every "/" made "\".
char* backslashed(char* text) {
  // The text is changed in place and the same pointer returned, so the caller's buffer must be
  // writable; null passes through.
  if (text != nullptr) {
    for (char* c = text; *c != '\0'; ++c) {
      if (*c == '/') *c = '\\';
    }
  }
  return text;
}

}  // namespace

// Nothing is checked out here. The first argument that cannot be read leaves the status not good,
// which ends the item loop and makes send_response_body stop before any element is touched.
void WQW_CheckoutRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view_to_change(view_);
  nonlatest_option_ = args.integer("NonlatestOption");
  use_hijack_ = args.flag("UseHijack");
  unreserved_ = args.flag("Unreserved");
  fallback_to_unreserved_ = args.flag("FallbackToUnreserved");
  not_master_ok_ = args.flag("NotMasterOk");
  check_replication_on_server_ = args.flag("CheckReplicationOnServer");
  const char* series = args.text("SeriesId");
  // Longer ids are cut to the 50 characters that fit before the terminator; an absent one leaves
  // the empty default.
  if (series != nullptr) strutl_cpy_buf(series_id_, series, sizeof series_id_);
  series_is_first_ = args.flag("SeriesIsFirst");
  series_is_last_ = args.flag("SeriesIsLast");
  const int count = args.count("NumItems", 7);
  std::set<std::string> named;
  for (int i = 0; i < count && args.ok(); ++i) {
    Item item{};
    args.marker("BeginItem");
    item.scope = args.path("Scope");
    // One element named twice would be checked out and reported twice: refused before anything changes.
    if (item.scope != nullptr && !named.insert(wqw_view_path_key(item.scope)).second) args.invalid("Scope");
    item.cur_ver_id = args.text("CurVerId");
    item.hijacked = args.flag("IsHijacked");
    item.comment = args.text_lines("Comment");
    item.activity = backslashed(args.text("Activity"));
    args.marker("EndItem");
    // An item with a field that failed to read is dropped, so items_ holds complete items only.
    if (args.ok()) items_.push_back(item);
  }
}

void WQW_CheckoutRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  // A request of thousands of items reads one snapshot and opens its copy area once (vob_read_snapshot.h).
  const VobReadSnapshot snapshot;
  checkout_items();
}

// Failures take two ways out. One that stops the request commits and answers the open chunk, then
// returns with the status set; one that concerns a single item sets failed_, puts the status back
// to good and continues. A new exit from the loop must keep to one of these, or checkouts already
// made in the batch would go unanswered.
void WQW_CheckoutRpc::checkout_items() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "checkout_items");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    trace.writeTrace("Checking out %d items.\n", static_cast<int>(items_.size()));
  }
  SUM_String root_text;
  if (!status()->set_status(view_.view_root(root_text))) return;
  // This points into root_text, which must therefore outlive the loop; root_ is a copy of its own
  // because answer_item needs the root too.
  const char* root = root_text.string();
  root_ = root;
  SUM_String tag;
  if (!status()->set_status(view_.tag(tag))) {
    SUM_String name;
    view_.any_name(name);
    status()->format(rpcs_msgs(), k_msg_no_view_tag, name.string());
    return;
  }
  const bool in_sync = facade()->view_cspec_in_sync(tag.string(), *pool(), *status());
  if (!status()->is_ok()) return;
  if (!in_sync) {
    SUM_String name;
    view_.any_name(name);
    status()->format(rpcs_msgs(), k_msg_cspec_not_in_sync, name.string());
    status()->set_status(WCM_STATUS_VIEW_CONFIG_CHANGED);
    return;
  }
  // At most one entry is added per item, so this is the upper bound.
  if (check_replication_on_server_) replicas_.reserve(items_.size());

  // Keeps the code of the latest checkout that failed, since the status itself is cleared after
  // each one.
  int failure_code = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    // The layers an item passes check its path once between the server's own changes (copy_area_confine.h).
    const vcstore::ConfinedPathsStep step;
    const Item& item = items_[i];
    // The version the view has at the path; a path that cannot be resolved has none, and its failure stays
    // in the status for the discordance check below.
    char view_path[1024] = "";
    WQW_WQase::VobObjectInfo object{};
    tbs_oid_t view_oid{};
    bool view_has_version = false;
    if (WQW_WQase::get_view_pname(root, item.scope, view_path, *status())) {
      WQW_WQase::resolve_vob_obj(view_path, true, object, *status());
      view_has_version =
          status()->is_ok() && status()->set_status(vob_obj_get_oid(object.vob, object.dbid, &view_oid));
    }
    if (!view_has_version && trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Falling back to unoptimized download for \"%s\".\n", item.scope);
    }
    tbs_oid_t client_oid{};
    const bool client_has_version = tbs_str_to_oid(item.cur_ver_id, &client_oid) == 0;
    // True only when both sides name the same version. With client A and view A it is true; with
    // client A and view B, or a view without a version, the request stops just below; with no
    // readable client id it is false without being a discordance, and the contents are sent later.
    bool has_view_version = client_has_version && view_has_version && tbs_oid_eq(&client_oid, &view_oid) != 0;
    // The client's idea of the element must be the view's.
    if (client_has_version && !has_view_version) status()->set_status(k_status_discordance);
    // This also catches a path that could not be resolved, even when the client sent no version
    // id. view_path may still be empty then, so the message falls back to the scope.
    if (!status()->is_ok()) {
      status()->format(rpcs_msgs(), k_msg_discordance, view_path[0] != '\0' ? view_path : item.scope);
      end_chunk();
      return;
    }
    // A client id that differs from the view's has already stopped the request, so this case is a
    // hijacked file whose client sent no readable version id. There is no known base for its
    // contents, and the item is skipped while the rest go on.
    if (use_hijack_ && item.hijacked && !has_view_version) {
      imsg_print(IMSG_KIND_ERROR, rpcs_msgs(), k_msg_hijacked, item.scope);
      failed_ = true;
      continue;
    }
    if (nonlatest_option_ == 1 || nonlatest_option_ == 4) {
      if (!client_has_version) {
        // This changes the member, not a local: the current item already gets the forced-latest
        // object below, and later items skip the update check even if they do carry a version id.
        nonlatest_option_ = 3;
      } else {
        checkout_needs_update(root, item.scope, object, nonlatest_option_ == 1);
        if (!status()->is_ok()) {
          end_chunk();
          return;
        }
      }
    }
    // Must come before the checkout, because it may turn off not_master_ok_, which is passed to
    // the checkout below.
    if (check_replication_on_server_ && !check_replication(object)) {
      end_chunk();
      return;
    }

    // A new object for each item: after the checkout it is asked what happened to this item alone,
    // and its answers pick the failure code and decide whether contents are sent.
    std::unique_ptr<WQW_CoAct> co_act;
    if (nonlatest_option_ == 3) {
      co_act.reset(new WQW_ForcedLatestCoAct(use_hijack_ && item.hijacked));
    } else {
      co_act.reset(new WQW_CoAct());
    }
    // Only the ends of the list can open or close the series. With three items and both flags set,
    // item 0 is first and item 2 is last; a single item is both.
    const bool first = series_is_first_ && i == 0;
    const bool last = series_is_last_ && i + 1 == items_.size();
    if (!status()->set_status(vob_utl_set_series_next_op_cached(first ? 1 : 0, last ? 1 : 0, series_id_))) {
      end_chunk();
      return;
    }
    if (first && !series_is_last_) {
      WQW_ResultPart part("SeriesId");
      part.add_header("SeriesId", series_id_);
      write_part(part, false);
    }

    const bool is_dir = facade()->is_directory(root, item.scope, view_path, object, *status());
    if (!status()->is_ok()) {
      end_chunk();
      return;
    }
    // view_path is copied into the record, as the buffer belongs to this turn of the loop while
    // the answer may wait for many more.
    CheckedOut done{i, view_path, nullptr, has_view_version};
    if (!is_dir) {
      void* handle = nullptr;
      const char* cleartext = facade()->get_cleartext(root, item.scope, &handle, *status());
      if (!status()->is_ok()) {
        end_chunk();
        return;
      }
      // The stamp has to be taken before the checkout, which may write the file; answer_item
      // compares against it to find a change made meanwhile.
      done.stamp.reset(new WQW_FileStamp(view_path));
      // The version's text is a stored file that does not change: its checksum is read only if needed.
      done.stamp->set_stamp_of_text(cleartext);
      facade()->free_cleartext(handle);
    }
    // Stays as constructed when the item names no activity; a selector that cannot be resolved
    // stops the whole request, not just this item.
    WQW_CommonActivity activity;
    if (item.activity != nullptr && item.activity[0] != '\0' &&
        !status()->set_status(WQW_CommonActivity::construct_from_selector(item.activity, activity, &view_))) {
      end_chunk();
      return;
    }
    // Items share a batch of the chunk, but for one whose repository has checkout triggers: a trigger may ask
    // its question, or rewrite the file, and its item goes alone, answered before the next begins.
    const bool batched = view_has_version && !CmdChangeBatch::watched(object.vob, VOB_TRTYPE_ON_CHECKOUT);
    // An item that goes alone first closes the open chunk, so that earlier items are committed and
    // answered before it and answers keep the request's order. The next batched item opens a new
    // batch.
    if (!batched) {
      end_chunk();
    } else if (!batch_) {
      batch_.reset(new CmdChangeBatch);
    }
    facade()->checkout(root, item.scope, is_dir, item.comment, activity, !unreserved_,
                       fallback_to_unreserved_, not_master_ok_, WQW_WQase::CHECKOUT_UNLOADED_2, *co_act,
                       *pool(), *status());
    if (!status()->is_ok()) {
      failed_ = true;
      // The code is worked out before the status is cleared, as this call may also put a text into
      // the status.
      failure_code = checkout_failure_code(*co_act, object, view_path);
      status()->set_ok();
      continue;
    }
    // A checkout from another version than the view had leaves the client's copy behind.
    if (co_act->was_called()) done.has_view_version = false;
    if (!batched) {
      answer_item(done);
      continue;
    }
    // The stamp was taken of the text of the version the view had (object), which the commit writes.
    done.written_as_stamped = done.stamp && co_act->written() != 0 && co_act->written() == object.dbid;
    chunk_.push_back(std::move(done));
    // With 300 batched items that all succeed, chunks commit after items 128 and 256, and the call
    // after the loop commits the remaining 44.
    if (chunk_.size() >= k_chunk_items) end_chunk();
  }
  end_chunk();
  // failure_code is still 0 when the failures were skipped hijacked files, failed commits or
  // failed downloads; the general error stands for those. A hijack merge problem decides the
  // status only when nothing failed, and then keeps the text answer_item gave it.
  if (failed_) {
    status()->set_status(failure_code != 0 ? failure_code : WCM_STATUS_ERROR);
    status()->format(rpcs_msgs(), k_msg_checkout_problems);
  } else if (hijack_merge_problem_) {
    status()->set_status(WCM_STATUS_ERROR);
  }
}

void WQW_CheckoutRpc::end_chunk() {
  // Items enter chunk_ only while a batch is open, so without one there is nothing to answer. This
  // makes a second call harmless: checkout_needs_update may close the chunk itself before its
  // caller does so again.
  if (!batch_) return;
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "end_chunk");
  // Callers often come here with a failure already set for the request. Answering the items
  // overwrites the status, so the code is saved now and put back at the end.
  const int kept = status()->status();
  std::vector<int> results;
  const int code = batch_->commit(results);
  // The batch is gone before the first answer, so the stamps and downloads below look at the
  // committed files.
  batch_.reset();
  // The items' follow-up downloads share one load session of the copy area (ws_follow_up_session.h), each
  // still answered by a download of its own.
  const WsFollowUpSession downloads;
  for (size_t k = 0; k < chunk_.size(); ++k) {
    // Results are matched to chunk_ by position. A failed commit fails every item with its code;
    // otherwise each has its own result, and an item without one counts as failed. With code 0,
    // results {0, 5} and three items, the first is answered, the second fails with 5 and the third
    // with the general error.
    const int result = code != 0 ? code : k < results.size() ? results[k] : WCM_STATUS_ERROR;
    if (result != 0) {
      // The commit failed, or what follows the checkout: the item fails as a checkout that failed would.
      status()->set_status(result);
      status()->format(_wqw_lib_lib_msg_table_adr(), k_msg_lib_checkout, chunk_[k].view_path.c_str());
      status()->set_ok();
      failed_ = true;
      continue;
    }
    answer_item(chunk_[k]);
  }
  chunk_.clear();
  status()->set_status(kept);
}

void WQW_CheckoutRpc::answer_item(const CheckedOut& done) {
  const Item& item = items_[done.index];
  // A directory has no stamp and never counts as changed. The comparison comes last because it may
  // have to read the contents; an item checked out alone never has written_as_stamped set, so its
  // file is always compared.
  bool changed = done.stamp && !done.written_as_stamped && done.stamp->contents_changed();
  bool item_hijack_problem = false;
  // The client wants to keep its hijacked contents, so a change found in the view's file must not
  // by itself cause contents to be sent; it is reported as a merge to make instead.
  if (item.hijacked && use_hijack_ && changed) {
    changed = false;
    item_hijack_problem = true;
  }
  // Contents go out when the client lacks the version, when its hijacked file is to be given up,
  // or when the file changed during the checkout. A client with the right version and an ordinary,
  // unchanged file gets the state alone.
  const bool send_contents = !done.has_view_version || (item.hijacked && !use_hijack_) || changed;
  download_checkout_state(facade(), root_.c_str(), item.scope, changed ? done.view_path.c_str() : nullptr,
                          send_contents, request()->accept_compressed_cleartext(), *this, *pool(), *status());
  // The checkout itself stands; only its answer failed. The request is marked failed and the
  // remaining items are still answered.
  if (!status()->is_ok()) {
    failed_ = true;
    status()->set_ok();
  }
  if (item_hijack_problem) {
    // The checkout stands; the client must merge its hijacked contents with the trigger's by hand.
    status()->format(rpcs_msgs(), k_msg_hijack_merge, item.scope);
    hijack_merge_problem_ = true;
  }
}

// Lookups here use a status of their own, so a failure while searching for the reason gives the
// general error and does not replace what the checkout reported. The request's status gets a new
// text only when the branch type is found to be mastered elsewhere.
int WQW_CheckoutRpc::checkout_failure_code(const WQW_CoAct& co_act, const WQW_WQase::VobObjectInfo& object,
                                           const char* view_path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "checkout_failure_code");
  if (co_act.candidate_flag()) return k_status_branch_made_not_mastered;
  if (co_act.branch_name() == nullptr) return WCM_STATUS_ERROR;
  WCM_Status local;
  char selector[1024] = "";
  WQW_WQase::get_branch_type_selector(object, co_act.branch_name(), selector, local);
  WQW_WQase::VobObjectInfo branch_type{};
  if (local.is_ok()) WQW_WQase::resolve_vob_obj(selector, false, branch_type, local);
  if (!local.is_ok()) return WCM_STATUS_ERROR;
  const bool here = facade()->has_local_mastership(branch_type, local);
  if (!local.is_ok() || here) return WCM_STATUS_ERROR;
  char shown[1040];
  // The selector holds at most 1023 characters, so with the two brackets and the terminator 1026
  // bytes are needed and nothing is cut.
  std::snprintf(shown, sizeof shown, "<%s>", selector);
  status()->format(rpcs_msgs(), k_msg_branch_type_not_mastered, view_path, shown);
  return k_status_branch_type_not_mastered;
}

// Each distinct replica is looked up in the registry once per request and remembered in replicas_;
// a thousand items of one repository cost one lookup and then short scans of the list.
bool WQW_CheckoutRpc::check_replication(const WQW_WQase::VobObjectInfo& object) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "check_replication");
  tbs_uuid_t replica{};
  if (!status()->set_status(vob_ob_get_replica_uuid(object.vob, &replica))) return false;
  char text[TBS_UUID_STR_SIZE] = "";
  tbs_uuid_to_str(&replica, text);
  bool replicated = false;
  bool known = false;
  for (const ReplicaEntry& entry : replicas_) {
    if (tbs_uuid_eq(&entry.uuid, &replica)) {
      known = true;
      replicated = entry.replicated;
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
        trace.writeTrace("VOB replica UUID match found: \"%s\"\n", text);
      }
      break;
    }
  }
  if (!known) {
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    int found = 0;
    const int code = rgy_findbyuuid_entry(k_rgy_vob_object, 0, nullptr, k_field_replica_uuid, &replica,
                                          &cursor, 1, &entry, &found);
    if (code != 0 || found < 1) {
      rgy_close_cursor(&cursor);
      if (code == 0) {
        // The registry does not know the replica: the request cannot go on, and says so.
        status()->set_status(WCM_STATUS_ERROR);
        status()->format(rpcs_msgs(), k_msg_checkout_problems);
      } else {
        status()->set_status(code);
      }
      return false;
    }
    rgy_close_cursor(&cursor);
    const char* words = nullptr;
    size_t at = 0;
    // An entry whose field is missing or empty counts as not replicated. The entry is deleted only
    // after the words have been searched.
    replicated = rgy_getstring_from_entry_const(entry, k_field_kind_words, &words) == 0 && words != nullptr &&
                 words[0] != '\0' && strutl_find_str(words, 0, "replicated", &at) == 1;
    rgy_delete_entry(entry);
    replicas_.push_back(ReplicaEntry{replica, replicated});
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace(replicated ? "Replication for VOB with replica UUID = \"%s\" is true\n"
                                  : "Replication for VOB with replica UUID = \"%s\" is false\n",
                       text);
    }
  }
  // Without other replicas nothing here can be mastered elsewhere: the request stops allowing it.
  if (!replicated) not_master_ok_ = false;
  return true;
}

// Returns 0 both when nothing is selected and when the lookup failed; only the status tells them
// apart, so the caller must test it before using the result.
vob_dbid_t WQW_CheckoutRpc::get_unfrozen_version(const char* view_root, const char* item_path,
                                                 const WQW_WQase::VobObjectInfo& object) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_unfrozen_version");
  WQW_WsHandle area(view_root, *status());
  if (area.get() == nullptr) return 0;
  char global[1024];
  // The conversion works in place, so it gets a copy and item_path stays fit for the message
  // below.
  strutl_cpy_buf(global, item_path, sizeof global);
  WQW_WQase::convert_pname_to_global(global);
  view_attr_t attr{};
  unsigned flags = 0;
  int rule = -1;
  const int code = ws_lookup_ext(area.get(), global, 1, 1, 1, &attr, &flags, &rule);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Status from ws_lookup_ext = %d\n", code);
  // These codes mean that the rules select nothing at the path, which is an answer and not a
  // failure: the status stays good and the checkout may go on.
  if (code == TBS_ST_NOT_FOUND || code == TBS_ST_NOT_VOB_OBJECT || code == TBS_ST_LIST_NOT_FOUND) return 0;
  if (code != 0) {
    status()->set_status(code);
    status()->format(rpcs_msgs(), k_msg_unfrozen_lookup, item_path, tbs_strerror(code));
    return 0;
  }
  static const tbs_oid_t none{};
  if (std::memcmp(&attr.version, &none, sizeof none) == 0) return 0;
  vob_dbid_t version = 0;
  // An id that cannot be turned into a version of this repository also counts as none, without
  // touching the status.
  return vob_obj_oid_to_dbid(object.vob, &attr.version, &version) == 0 ? version : 0;
}

void WQW_CheckoutRpc::checkout_needs_update(const char* view_root, const char* item_path,
                                            const WQW_WQase::VobObjectInfo& object, bool describe) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "checkout_needs_update");
  const vob_dbid_t loaded = object.dbid;
  const vob_dbid_t selected = get_unfrozen_version(view_root, item_path, object);
  if (!status()->is_ok()) return;
  // The view's version must not descend from the loaded one through numbered versions.
  bool needed = false;
  // With either version unknown there is nothing to compare, and the checkout is allowed.
  if (loaded != 0 && selected != 0) {
    bool numbered = false;
    SUM_Version version(object.vob, selected);
    // Walks back from the selected version, looking for the loaded one. Selected 5 and loaded 3 on
    // one branch: 5 is numbered, its predecessor 4 does not match, the next one, 3, does, so an
    // update is needed. If the selected version is number 0 of a branch that starts at the loaded
    // one, the match comes before any nonzero number was seen, and the walk runs on to the end
    // without asking for an update.
    for (;;) {
      long number = 0;
      SUM_Version pred;
      // One nonzero number on the way is enough, so once seen it is not asked for again.
      if (!numbered) {
        if (!status()->set_status(version.version_number(&number))) break;
        numbered = number != 0;
      }
      if (!status()->set_status(version.predecessor(pred))) break;
      if (pred.is_null()) break;
      if (pred.dbid() == loaded && numbered) {
        needed = true;
        break;
      }
      version = pred;
    }
    // A walk that ends with the first version (no predecessor) is no failure.
    if (status()->status() == TBS_ST_NOT_FOUND) status()->clear_failure();
  }
  // A walk cut short by a library failure leaves here too, with that failure still in the status;
  // the caller must check the status rather than take a return as consent.
  if (!needed) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("pre-checkout update not needed\n");
    return;
  }
  bool oxa_view = false;
  if (status()->set_status(SUM_View::is_sum_view(view_, oxa_view)) && oxa_view) {
    SUM_Stream stream;
    if (!status()->set_status(view_.stream(stream))) {
      SUM_String name;
      view_.any_name(name);
      status()->format(rpcs_msgs(), k_msg_no_stream, name.string(), status()->strerror());
      return;
    }
    SUM_Branch selected_branch, loaded_branch;
    SUM_BranchType selected_type, loaded_type;
    SUM_Stream type_stream;
    if (!status()->set_status(SUM_Version(object.vob, selected).branch(selected_branch)) ||
        !status()->set_status(selected_branch.branch_type(selected_type)) ||
        !status()->set_status(SUM_Version(object.vob, loaded).branch(loaded_branch)) ||
        !status()->set_status(loaded_branch.branch_type(loaded_type))) {
      return;
    }
    // The code is kept out of the status at first, because a branch type without a stream answers
    // "not found", and that is an ordinary case here.
    const int code = selected_type.stream(type_stream);
    if (code != 0 && code != TBS_ST_NOT_FOUND && !status()->set_status(code)) return;
    // The selected version lies on a branch type of the view's own stream while the loaded one
    // lies on another type. The view has not loaded its stream's version yet, so this gets its own
    // message and the general error instead of "not latest".
    if (code == 0 && type_stream == stream && !(loaded_type == selected_type)) {
      SUM_String name;
      view_.any_name(name);
      char shown[1040];
      std::snprintf(shown, sizeof shown, "/%s", item_path);
      status()->format(rpcs_msgs(), k_msg_stream_not_loaded, name.string(), shown);
      status()->set_status(WCM_STATUS_ERROR);
      return;
    }
  }
  // Reached with a failure when the question whether this is such a view could not be answered;
  // the block above is skipped then, and the failure is reported as it is.
  if (!status()->is_ok()) return;
  char loaded_id[1024] = "";
  if (!status()->set_status(vob_ver_get_idstr(object.vob, loaded, sizeof loaded_id, loaded_id))) return;
  // Both options that lead here end in the same refusal; the description only adds a part before
  // it. The lookups it needs can fail, and their failure then takes the place of the "not latest"
  // code.
  if (describe) {
    vob_event_info_t loaded_event{};
    vob_event_info_t selected_event{};
    char selected_id[1024] = "";
    if (!status()->set_status(vob_obj_find_event(object.vob, loaded, 1, pool()->get_area(), &loaded_event)) ||
        !status()->set_status(
            vob_obj_find_event(object.vob, selected, 1, pool()->get_area(), &selected_event)) ||
        !status()->set_status(vob_ver_get_idstr(object.vob, selected, sizeof selected_id, selected_id))) {
      return;
    }
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Frozen version = %s, Unfrozen version pname is %s\n", loaded_id, selected_id);
    }
    WQW_ResultPart part("CheckoutLoadedNotLatest");
    part.add_header("RequestVersionName", loaded_id);
    part.add_header("RequestVersionCreatedBy", loaded_event.user);
    part.add_header_int64("RequestedVersionCreatedOn", loaded_event.time);
    part.add_header("LatestVersionName", selected_id);
    part.add_header("LatestVersionCreatedBy", selected_event.user);
    part.add_header_int64("LatestVersionCreatedOn", selected_event.time);
    // The items before it are answered first, as they were checked out before it.
    end_chunk();
    write_part(part, false);
  }
  status()->format(rpcs_msgs(), k_msg_not_latest, loaded_id);
  status()->set_status(k_status_not_latest);
}
