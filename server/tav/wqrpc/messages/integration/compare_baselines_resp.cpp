/*
 * Compares two streams or baselines and sends the differences in pages. A first call runs init,
 * which computes the list into a state item along with the replica oids of the repositories
 * involved; a resumed call takes that item from its arguments. xdr then opens the repositories,
 * maps the recorded handles to the opened ones in live_, and has encode_activities or
 * encode_all_versions write from the item's saved position. The item is sent back as a state
 * handle until its position reaches the end of the list.
 */
#include "server/tav/wqrpc/messages/integration/compare_baselines_resp.h"

#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "lib/pellutil/tav_exception.h"
#include "platform/vcstore/vob/sum/sum_cache_control.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/targets/target_types.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <memory>
#include <set>

namespace WqRpc {

namespace {

constexpr int kMsgCompareFailed = 39;  // "TXLSV0621E Error comparing baselines: '%s'"
constexpr int kFileElementMtype = 5;

using Item = CompareBaselinesResp::CompareBaselinesStateItem;

// Used only before the leading FALSE is written, so the exception makes up the whole reply.
bool_t write_failure(XDR* xdrs, const Kesh::TAVException& error) {
  bool_t failed = 1;
  return xdr_bool(xdrs, &failed) && TavRpc::xdr_exception(xdrs, &error);
}

bool write_bool(XDR* xdrs, bool value) {
  bool_t flag = value ? 1 : 0;
  return xdr_bool(xdrs, &flag);
}

Kesh::UMessage compare_message(const Kesh::UString& argument) {
  return Kesh::UMessage(wqrpc_catalogue, kMsgCompareFailed, Kesh::UMessage::Arg(argument));
}

std::string selector_of(const SUM_VobObject& object) {
  SUM_String text;
  return object.selector(text) == 0 ? std::string(text.string()) : std::string();
}

}  // namespace

// Fills a new item from the arguments, raising on a library failure so that xdr can answer with
// the exception. A side whose type is not ARG_STREAM is read as a baseline, which gives four ways
// to construct the diff.
void CompareBaselinesResp::init(Item& item) {
  WqStatus status("CompareBaselinesResp::init");
  WQW_Trace trace(WQW_Trace::WQRC, "CompareBaselinesResp", "init");
  SUM_CacheControl cache(0);
  (void)cache;
  GenericOpArgs& first = args_.first();
  GenericOpArgs& second = args_.second();
  SUM_Stream first_stream, second_stream;
  SUM_Baseline first_baseline, second_baseline;
  const bool first_is_stream = first.type() == ARG_STREAM;
  const bool second_is_stream = second.type() == ARG_STREAM;
  if (first_is_stream)
    first.target().stream(first_stream, false);
  else
    first.target().baseline(first_baseline, false);
  if (second_is_stream)
    second.target().stream(second_stream, false);
  else
    second.target().baseline(second_baseline, false);
  SUM_Component component;
  // A baseline supplies the component for activity_diffs, the first side's if both are baselines.
  // For two streams it stays null, which selects the call without a component below.
  if (!first_is_stream || !second_is_stream) {
    status.status = (!first_is_stream ? first_baseline : second_baseline).component(component);
    if (status.status != 0) status.raise(__FILE__, __LINE__, compare_message(Kesh::UString()));
  }
  BaselineDiff2 diff;
  if (first_is_stream && second_is_stream) {
    status.status = BaselineDiff2::construct(first_stream, second_stream, 0, 0, diff);
  } else if (first_is_stream) {
    status.status = BaselineDiff2::construct(first_stream, SUM_BaselineVR(second_baseline), 0, 0, diff);
  } else if (second_is_stream) {
    status.status = BaselineDiff2::construct(SUM_BaselineVR(first_baseline), second_stream, 0, 0, diff);
  } else {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4))
      trace.writeTrace("Baseline selector are = %s   %s", selector_of(first_baseline).c_str(),
                       selector_of(second_baseline).c_str());
    status.status =
        BaselineDiff2::construct(SUM_BaselineVR(first_baseline), SUM_BaselineVR(second_baseline), 0, 0, diff);
  }
  if (status.status != 0) status.raise(__FILE__, __LINE__, compare_message(Kesh::UString()));
  BaselineDiffList list;
  if (component.is_null()) {
    status.status = diff.activity_diffs(0, list);
  } else {
    DiffBaselinesCb callback;
    int found = 0;
    status.status = diff.activity_diffs(component, 0, 1, callback, list, &found);
  }
  if (status.status != 0) status.raise(__FILE__, __LINE__, compare_message(Kesh::UString()));
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("Number of diffs = %d", list.count());
    trace.writeTrace("Request number = %d", static_cast<int>(args_.max_items()));
  }
  item.diffs = list;
  // A set, so a repository shared by many activities and versions is looked up once.
  std::set<vob_vob_h_t> handles;
  for (int i = 0; i < list.count(); ++i) {
    SUM_Activity activity;
    if (list.at(i).activity(activity) == 0) handles.insert(activity.vob());
    SUM_VersionList versions;
    if (list.at(i).versions(versions) == 0)
      for (int v = 0; v < versions.count(); ++v) handles.insert(versions.at(v).vob());
  }
  for (vob_vob_h_t handle : handles) {
    tbs_oid_t replica = TBS_OID_NULL;
    status.status = vob_ob_get_replica_oid(handle, &replica);
    if (status.status != 0) status.raise(__FILE__, __LINE__, compare_message(Kesh::UString()));
    // The handle is kept as the key for finding stored objects, the replica oid as the means to
    // reopen the repository in a later call.
    item.repositories.emplace_back(handle, replica);
  }
  // Fixed by the first call: a resumed call encodes with these values, not its own.
  item.mask = args_.mask();
  item.max_items = args_.max_items();
}

// Comparison and state errors are settled before the FALSE is written, so they replace the whole
// reply; after it, a false result means that a write failed.
bool_t CompareBaselinesResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  WQW_Trace trace(WQW_Trace::WQRC, "CompareBaselinesResp", "xdr");
  // A page of no entries would leave the client asking for ever.
  if (args_.max_items() < 1) {
    return write_failure(xdrs,
                         TavRpc::InternalErrorException(
                             Kesh::UString(L"compare_baselines needs max_items of at least 1"), nullptr));
  }
  std::shared_ptr<Item> item;
  if (!args_.resuming()) {
    item = std::make_shared<Item>();
    try {
      init(*item);
    } catch (const Kesh::TAVException& error) {
      return write_failure(xdrs, error);
    }
  } else {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4))
      trace.writeTrace("is_returning....with state of %d %p", args_.state() ? 1 : 0,
                       static_cast<void*>(args_.state().get()));
    // Null both when the call brought no state and when the state is another kind of item.
    item = std::dynamic_pointer_cast<Item>(args_.state());
    if (!item) {
      return write_failure(
          xdrs, Kesh::TAVException(Kesh::TAVException::REASON_INTERNAL_ERROR, Kesh::UMessage::nil, nullptr,
                                   nullptr, Kesh::TAVException::TAV_LOG_INFO));
    }
  }
  // The repositories, opened for this reply and released after it.
  struct Leases {
    std::vector<vob_vob_h_t> opened;
    // Runs on each way out of xdr from here on, so the handles in live_ may be used only while
    // this reply is being encoded.
    ~Leases() {
      for (vob_vob_h_t handle : opened) vob_ob_vobsvr_free_handle(handle);
    }
  } leases;
  live_.clear();
  for (const auto& repository : item->repositories) {
    vob_vob_h_t handle = nullptr;
    // A repository that cannot be opened is left out; live() then yields a null object for
    // whatever it holds.
    if (vob_ob_replica_oid_to_vobh(&repository.second, &handle) != 0) continue;
    leases.opened.push_back(handle);
    live_[repository.first] = handle;
  }
  if (!write_bool(xdrs, false)) return false;
  bool listed = true;
  // Activities take precedence: with both bits, 0x11, each activity carries its versions, while
  // 0x10 alone gives a flat version list.
  if (item->mask & CompareBaselinesArgs::MASK_ACTIVITIES) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) trace.writeTrace("Encoding activities");
    listed = encode_activities(xdrs, *item);
  } else if (item->mask & CompareBaselinesArgs::MASK_VERSIONS) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) trace.writeTrace("Encoding versions");
    listed = encode_all_versions(xdrs, *item);
  }
  if (!listed) return false;
  TavRpc::StateItemPtr handle = item;
  if (item->position >= item->diffs.count()) {
    // Complete: the item goes with this reply.
    if (!item->oid().is_nil()) TavRpc::remove_state_item(item->oid());
    // A null handle is sent, leaving the client nothing to resume; item still holds the object
    // until xdr returns.
    handle.reset();
  }
  return TavRpc::xdr_state_handle(xdrs, &handle);
}

// Writes whole activities from the saved position until the list or the page ends. With 5 diffs,
// max_items 2 and count_ starting at 0, successive replies hold 2, 2 and 1, leaving position at 2,
// 4 and 5.
bool CompareBaselinesResp::encode_activities(XDR* xdrs, Item& item) {
  WQW_Trace trace(WQW_Trace::WQRC, "CompareBaselinesResp", "encode_activities");
  const bool level4 = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4);
  while (item.position < item.diffs.count() && count_ < item.max_items) {
    const BaselineDiff& diff = item.diffs.at(item.position);
    if (level4) trace.writeTrace("[Activity]Has next = %d", 1);
    if (!write_bool(xdrs, true)) return false;
    SUM_Activity activity;
    diff.activity(activity);
    if (level4) trace.writeTrace("Activity selector %s", selector_of(live(activity)).c_str());
    // The wire value is one less than the library's: a kind of 1 is sent as 0.
    enum_t kind = diff.kind() - 1;
    if (!write_bool(xdrs, false) || !xdr_vob_object(xdrs, live(activity)) || !xdr_enum(xdrs, &kind))
      return false;
    if (item.mask & CompareBaselinesArgs::MASK_VERSIONS) {
      if (level4) trace.writeTrace("Encode versions");
      if (!encode_versions(xdrs, diff)) return false;
    }
    if (level4) trace.writeTrace("Done with this activity------------");
    ++item.position;
    ++count_;
  }
  return write_bool(xdrs, false);
}

// These versions do not count towards max_items, so an activity is never split between replies.
bool CompareBaselinesResp::encode_versions(XDR* xdrs, const BaselineDiff& diff) {
  WqStatus status("CompareBaselinesResp::encode_versions");
  SUM_VersionList versions;
  status.status = diff.versions(versions);
  for (int i = 0; status.status == 0 && i < versions.count(); ++i) {
    if (!write_bool(xdrs, true) || !encode_version(xdrs, versions.at(i))) return false;
  }
  return write_bool(xdrs, false);
}

// Here max_items counts versions, so a page can end inside a diff, and version_position remembers
// where. With max_items 2 and diffs of 3 and 1 versions, the first reply sends two and stops at
// position 0, version_position 2; the second sends the remaining one of each diff and ends at
// position 2.
bool CompareBaselinesResp::encode_all_versions(XDR* xdrs, Item& item) {
  WQW_Trace trace(WQW_Trace::WQRC, "CompareBaselinesResp", "encode_all_versions");
  while (item.position < item.diffs.count() && count_ < item.max_items) {
    SUM_VersionList versions;
    item.diffs.at(item.position).versions(versions);
    while (item.version_position < versions.count() && count_ < item.max_items) {
      if (!write_bool(xdrs, true)) return false;
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4))
        trace.writeTrace("Encoding version %d", item.version_position);
      if (!encode_version(xdrs, versions.at(item.version_position))) return false;
      ++item.version_position;
      ++count_;
    }
    if (item.version_position < versions.count()) break;
    ++item.position;
    item.version_position = 0;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4))
    trace.writeTrace("---------- done versions ---------------");
  return write_bool(xdrs, false);
}

// Moves a stored object onto the handle opened for this reply, keeping its dbid.
SUM_VobObject CompareBaselinesResp::live(const SUM_VobObject& object) const {
  const auto found = live_.find(object.vob());
  return found != live_.end() ? SUM_VobObject(found->second, object.dbid()) : SUM_VobObject();
}

// A version whose element cannot be examined is written as TRUE and an exception in its own place.
// That still returns true, so the list goes on with the next version.
bool CompareBaselinesResp::encode_version(XDR* xdrs, const SUM_Version& stored) {
  WqStatus status("CompareBaselineResp::encode_version");
  const SUM_VobObject object = live(stored);
  const SUM_Version version(object.vob(), object.dbid());
  SUM_Element element;
  status.status = version.element(element);
  int mtype = 0;
  if (status.status == 0) status.status = element.metatype(&mtype);
  if (status.status != 0) {
    const Kesh::TAVException error(Kesh::TAVException::REASON_CONFLICT,
                                   compare_message(redirected_messages(status.redirector())), nullptr,
                                   nullptr, Kesh::TAVException::TAV_LOG_INFO);
    return write_bool(xdrs, true) && TavRpc::xdr_exception(xdrs, &error);
  }
  // Any metatype other than the file element's is sent as a directory version.
  enum_t type = mtype == kFileElementMtype ? ARG_FILE_VERSION : ARG_DIRECTORY_VERSION;
  return write_bool(xdrs, false) && xdr_enum(xdrs, &type) && xdr_vob_object(xdrs, version);
}

}  // namespace WqRpc
