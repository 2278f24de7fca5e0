/*
 * Answers a version-tree request in two stages: the arguments are first read into members, then
 * the reply is written from them. unmarshal_args resolves each selector as it meets it, settles
 * the element once all lines are read, and ends by letting choose_subset pick the walk for the Op.
 * send_response_body then compares generations, writes the not-found parts and runs the generator
 * over the chosen subset. The status carries failures between the steps, and an empty subset with
 * an ok status is a valid outcome that gives no tree parts.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/wqw_fetch_vtree_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/element_descendants_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_any.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_names.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_children_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_descendants_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_merge_children_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_merge_parents_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/refresh_tree_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/response_stream_generator.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/specified_objects_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/version_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_tree.h"

namespace {

const char k_class[] = "WQW_FetchVtreeRpc";

// "wqw_rpcs" texts.
enum { k_msg_invalid_arg = 0, k_msg_unknown_arg = 129, k_msg_missing_arg = 130, k_msg_reformatted = 156 };
// The status of a client whose picture of the repository is out of date.
constexpr int k_status_vob_reformatted = 100011;
// This code plays two roles: resolve_scope recognises it as the answer for a path that leaves the
// view, and read_number sets it for a number above 32 bits.
constexpr int k_status_invalid = 1072;
// The status that stops a request whose response cannot be written.
constexpr int k_status_stop = 1055;
// Object kinds: versions (3, 6, 8) and branches.
constexpr int k_mtype_branch = 11;
bool is_version_kind(int mtype) { return mtype == 3 || mtype == 6 || mtype == 8; }
// "VobGenerationNumber" of a client that has none.
constexpr int32_t k_no_generation = -1;

// Reports a client's mistake as WCM_STATUS_ERROR with a catalog text that takes `name` as its
// argument. It writes nothing to the internal-error log and does not end the reading: the caller
// has to return after it.
void refuse(WCM_Status& status, int message, const char* name) {
  status.set_status(WCM_STATUS_ERROR);
  status.format(_wqw_rpcs_lib_msg_table_adr(), message, name);
}

}  // namespace

// The filter starts as the one that accepts any node, because a request without "Filter" still has
// it dereferenced when the generator is built.
WQW_FetchVtreeRpc::WQW_FetchVtreeRpc(WQW_Request* request, void* context, WCM_MemPool* pool,
                                     WCM_Status* status, std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade), filter_(&NodeFilterAny::instance()) {}

WQW_FetchVtreeRpc::~WQW_FetchVtreeRpc() = default;

// `object` is assigned when the code is 0 and keeps its old value otherwise, so callers test the
// code before using it.
int resolve_selector(const char* text, SUM_VobObject& object) {
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  // A dbid selector names its object by number: one that is gone resolves, and is reported as not found.
  const int code = vob_resolve_general(text, 0, nullptr, VOB_RESOLVE_BY_NUMBER, &vob, &dbid, 0, nullptr,
                                       nullptr, 0, nullptr);
  if (code == 0) object = SUM_VobObject(vob, dbid);
  return code;
}

bool resolve_scope(const SUM_View& view, const char* scope, SUM_Element& element, SUM_Version& version,
                   WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "resolve_scope");
  SUM_String root;
  if (!status.set_status(view.view_root(root))) return false;
  char path[1024];
  // The path is joined under a status of its own, so that the code for leaving the view can be
  // replaced by a refusal naming "Scope"; other codes are copied over with their text.
  WCM_Status joined;
  if (!WQW_WQase::get_view_pname(root.string(), scope, path, joined)) {
    // A path that leaves the view is the client's error, refused before anything is looked up.
    if (joined.status() == k_status_invalid) {
      refuse(status, k_msg_invalid_arg, "Scope");
    } else {
      status.set_status(joined.status());
      status.add_text(joined.text());
    }
    return false;
  }
  WQW_WQase::VobObjectInfo info;
  WQW_WQase::resolve_vob_obj(path, true, info, status);
  if (!status.is_ok()) return false;
  // Both results come from one lookup and share its repository handle. They are assigned after the
  // last check, so a failed call leaves the caller's element and version as they were.
  element = SUM_Element(info.vob, info.element_dbid);
  version = SUM_Version(info.vob, info.dbid);
  return true;
}

// False covers two cases that callers separate by the status: still ok means the object is gone
// and its dbid has been noted, not ok means the library could not answer.
bool WQW_FetchVtreeRpc::check_exists(const SUM_VobObject& object) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "check_exists");
  bool exists = false;
  if (!status()->set_status(object.exists(&exists))) {
    VTREE_INT_ERROR();
    return false;
  }
  if (!exists) dbids_not_found_.push_back(static_cast<uint32_t>(object.dbid()));
  return exists;
}

// A version is asked for its element through its own object, while a branch goes through
// vob_branch_get_elem. A null object or one of another kind is logged but leaves the status ok, so
// the caller carries on with a null element.
void WQW_FetchVtreeRpc::resolve_to_element(const SUM_VobObject& object) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "resolve_to_element");
  if (object.is_null()) {
    VTREE_INT_ERROR();
    return;
  }
  int mtype = 0;
  if (!status()->set_status(object.metatype(&mtype))) {
    VTREE_INT_ERROR();
    return;
  }
  if (is_version_kind(mtype)) {
    if (!status()->set_status(SUM_Version(object.vob(), object.dbid()).element(element_))) VTREE_INT_ERROR();
  } else if (mtype == k_mtype_branch) {
    vob_dbid_t element = 0;
    if (status()->set_status(vob_branch_get_elem(object.vob(), object.dbid(), &element))) {
      element_ = SUM_Element(object.vob(), element);
    } else {
      VTREE_INT_ERROR();
    }
  } else {
    VTREE_INT_ERROR();
  }
}

bool WQW_FetchVtreeRpc::read_number(const std::string& value, uint32_t& number) {
  unsigned long parsed = 0;
  // Where unsigned long has 64 bits, 4294967296 parses without error and would become 0 in the
  // cast below; this test turns it into a failure instead. `number` is written just on success.
  int code = strutl_strtoul(value.c_str(), 10, &parsed);
  // The wire's numbers are 32 bits: a larger one is as unreadable as one that is no number.
  if (code == 0 && parsed > 0xffffffffUL) code = k_status_invalid;
  if (!status()->set_status(code)) {
    VTREE_INT_ERROR();
    return false;
  }
  number = static_cast<uint32_t>(parsed);
  return true;
}

// The result says whether to go on reading, not whether the object was usable. A selector that
// does not resolve and an object that no longer exists are both noted for the not-found parts and
// give true, so one stale object does not spoil the rest of the request.
bool WQW_FetchVtreeRpc::read_object(const std::string& key, const std::string& value) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "read_object");
  SUM_VobObject object;
  const int code = resolve_selector(value.c_str(), object);
  if (code == WCM_STATUS_NOT_FOUND) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Selector doesn't resolve: %s\n", value.c_str());
    }
    unresolved_selectors_.push_back(value);
    return true;
  }
  if (!status()->set_status(code)) {
    VTREE_INT_ERROR();
    return false;
  }
  // check_exists has already recorded a missing object, so an ok status here means going on with
  // the next argument.
  if (!check_exists(object)) return status()->is_ok();
  if (key == "ObjectSelector") {
    objects_.push_back(object);
    return true;
  }
  int mtype = 0;
  if (!status()->set_status(object.metatype(&mtype))) {
    VTREE_INT_ERROR();
    return false;
  }
  if (mtype != k_mtype_branch) {
    // A full branch that is no branch ends the reading with the status ok: no subset is chosen.
    VTREE_INT_ERROR();
    return false;
  }
  full_branches_.push_back(SUM_Branch(object.vob(), object.dbid()));
  return true;
}

// Lines may come in any order, so the loop only collects values and resolves what stands alone.
// Whatever depends on several keys, such as Scope with its view or the choice of the subset, waits
// until the loop is done.
void WQW_FetchVtreeRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WCM_Status& status = *this->status();
  status.set_status(WCM_STATUS_OK);
  filter_ = &NodeFilterAny::instance();
  WQW_ReqArgsParser parser(request()->rpcargs());
  bool ended = false;
  while (!ended && parser.more_args()) {
    char* name_text = nullptr;
    char* value_text = nullptr;
    parser.next_arg(name_text, &value_text, status);
    if (!status.is_ok()) return;
    // The parser's buffers hold the line only until the next read.
    const std::string name = name_text != nullptr ? name_text : "";
    const std::string value = value_text != nullptr ? value_text : "";
    if (name == "Op") {
      op_ = value;
    } else if (name == "ViewUuid") {
      SUM_Uuid uuid;
      // The steps run in this order because each uses the result of the one before, and the first
      // failure skips the others.
      if (!status.set_status(SUM_Uuid::construct_from_string(value.c_str(), uuid)) ||
          !status.set_status(SUM_View::construct_from_uuid(uuid, view_)) ||
          !status.set_status(view_.view_root(view_root_))) {
        VTREE_INT_ERROR();
        return;
      }
    } else if (name == "Scope") {
      scope_ = value;
    } else if (name == "LoadedVersionOid") {
      if (!status.set_status(SUM_Oid::construct_from_string(value.c_str(), loaded_oid_))) {
        VTREE_INT_ERROR();
        return;
      }
      have_loaded_oid_ = true;
    } else if (name == "ObjectSelector" || name == "FullBranch") {
      ended = !read_object(name, value);
    } else if (name == "Filter") {
      filter_ = node_filter_from_text(value.c_str());
      // The null filter stays in the member, but the refusal's status makes send_response_body
      // return before the generator would dereference it.
      if (filter_ == nullptr) {
        refuse(status, k_msg_invalid_arg, "Filter");
        return;
      }
    } else if (name == "BoundaryDbid") {
      uint32_t dbid = 0;
      if (!read_number(value, dbid)) return;
      boundaries_.insert(dbid);
    } else if (name == "VobGenerationNumber") {
      uint32_t generation = 0;
      if (!read_number(value, generation)) return;
      // The cast maps 4294967295 to -1, which equals k_no_generation and so switches the
      // generation check off.
      generation_ = static_cast<int32_t>(generation);
    } else {
      refuse(status, k_msg_unknown_arg, name.c_str());
      return;
    }
  }
  // `ended` is set both by a failed read and by a "FullBranch" that is no branch. In the second
  // case the status is still ok, and returning here is what keeps subset_ empty.
  if (ended) return;
  if (!scope_.empty()) {
    if (view_.is_null()) {
      refuse(status, k_msg_missing_arg, "ViewUuid");
      return;
    }
    if (!resolve_scope(view_, scope_.c_str(), element_, scope_version_, status)) return;
  }
  // Scope has priority. The first object or full branch stands in when Scope gave no element, and
  // with neither the element stays null.
  if (element_.is_null()) {
    if (!objects_.empty()) {
      resolve_to_element(objects_.front());
    } else if (!full_branches_.empty()) {
      resolve_to_element(full_branches_.front());
    }
  }
  choose_subset();
}

// Picks the walk by Op and by how many objects were kept. objects_ holds existing objects only:
// "FetchChildren" with one selector whose object is gone counts 0, chooses no subset, and the
// reply has just the not-found part. An Op that was never sent is an empty string and ends in the
// refusal at the bottom.
void WQW_FetchVtreeRpc::choose_subset() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "choose_subset");
  WCM_Status& status = *this->status();
  const size_t objects = objects_.size();
  if (op_ == "FetchVersion") {
    if (element_.is_null()) {
      VTREE_INT_ERROR();
    } else if (!have_loaded_oid_) {
      // Without Scope this version is null even when an object or branch supplied the element, and
      // the walk then fails on the zero dbid.
      subset_.reset(new VersionSubset(scope_version_, status));
    } else {
      // An oid has to be turned into a dbid within one repository, and the element supplies that
      // repository. This is why FetchVersion tests the element first, even when the oid alone
      // names the version.
      const tbs_oid_t oid = loaded_oid_.oid();
      vob_dbid_t dbid = 0;
      if (!status.set_status(vob_obj_oid_to_dbid(element_.vob(), &oid, &dbid))) {
        VTREE_INT_ERROR();
        return;
      }
      version_ = SUM_Version(element_.vob(), dbid);
      subset_.reset(new VersionSubset(version_, status));
    }
  } else if (op_ == "FetchDescendants") {
    if (element_.is_null() || objects > 1) {
      VTREE_INT_ERROR();
    } else if (objects == 0) {
      subset_.reset(new ElementDescendantsSubset(element_, status));
    } else {
      subset_.reset(new ObjectDescendantsSubset(objects_.front(), status));
    }
  } else if (op_ == "FetchChildren" || op_ == "FetchMergeChildren" || op_ == "FetchMergeParents") {
    if (objects > 1) {
      VTREE_INT_ERROR();
    } else if (objects == 1) {
      const SUM_VobObject& object = objects_.front();
      const SUM_Version version(object.vob(), object.dbid());
      if (op_ == "FetchChildren") {
        subset_.reset(new ObjectChildrenSubset(object, status));
      } else if (op_ == "FetchMergeChildren") {
        subset_.reset(new ObjectMergeChildrenSubset(version, status));
      } else {
        subset_.reset(new ObjectMergeParentsSubset(version, status));
      }
    }
  } else if (op_ == "FetchRefreshNodes") {
    if (objects > 0) subset_.reset(new SpecifiedObjectsSubset(objects_, status));
  } else if (op_ == "FetchRefreshTree") {
    // Either list is enough, so a client that holds only whole branches can refresh without naming
    // single objects.
    if (objects > 0 || !full_branches_.empty()) {
      subset_.reset(new RefreshTreeSubset(full_branches_, objects_, status));
    }
  } else {
    refuse(status, k_msg_invalid_arg, "Op");
  }
}

// Builds both bodies first and sends the non-empty ones, dbids before selectors. Missing dbids 12
// and 40 give one part with the body "Dbid: 12\nDbid: 40\n".
void WQW_FetchVtreeRpc::write_not_found_parts() {
  std::string dbids;
  for (uint32_t dbid : dbids_not_found_) dbids += "Dbid: " + std::to_string(dbid) + "\n";
  std::string selectors;
  for (const std::string& selector : unresolved_selectors_) selectors += "ObjectSelector: " + selector + "\n";
  for (const std::string* body : {&dbids, &selectors}) {
    if (body->empty()) continue;
    WQW_ResultPart part("ObjectsNotFound", body->data(), static_cast<int64_t>(body->size()));
    // A true result from write_part is taken as a failed write; the stop status then keeps
    // send_response_body from starting the generator.
    if (write_part(part, false)) status()->set_status(k_status_stop);
  }
}

void WQW_FetchVtreeRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  // Without rpcargs the reading finds no Op.
  if (!check_rpcargs(status(), false)) return;
  unmarshal_args();
  if (!status()->is_ok()) return;
  // The comparison needs a repository to ask, which comes from the element; with a null element it
  // is skipped. It stands before the first write because a mismatch must produce a status and no
  // parts.
  if (generation_ != k_no_generation && !element_.is_null()) {
    int generation = 0;
    if (!status()->set_status(vob_ob_get_gen_num(element_.vob(), &generation))) {
      VTREE_INT_ERROR();
      return;
    }
    if (generation != generation_) {
      SUM_Vob vob;
      SUM_String name;
      // The name serves the message only, so failing to find it gives an empty name and the
      // mismatch is still reported.
      if (SUM_Vob::construct_from_handle(element_.vob(), vob) != 0 || vob.any_name(name) != 0) {
        name = SUM_String("");
      }
      status()->set_status(k_status_vob_reformatted);
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_reformatted, name.string());
      return;
    }
  }
  write_not_found_parts();
  // Both tests matter: subset_ is empty when the Op's needs were not met, and the status may have
  // changed while the not-found parts were written.
  if (subset_ && status()->is_ok()) {
    ResponseStreamGenerator generator(element_, view_, *subset_, boundaries_, *filter_, *this, *status());
    generator.generate();
  }
}
