/*
 * Carries out one mastership operation: the arguments are decoded into members, copied into one
 * cmd_reqmaster record and passed to the library. The operation type steers both halves, first
 * which arguments unmarshal_args reads, then which flags of the record are filled. However the
 * objects are named, they end up in entries_ and entry_count_ through set_entries, as pool memory
 * that outlives the decoding. For a request with extended status, the library calls back into this
 * object while cmd_reqmaster runs, and each call writes its parts straight to the response.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_request_for_mastership_rpc.h"

#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/tbs_pname.h"

namespace {

const char k_class[] = "WQW_RequestForMastershipRpc";

// "/" turned into a backslash in place.
char* to_backslashes(char* text) {
  WQW_WQase::convert_pname_to_local(text);
  return text;
}

}  // namespace

// The defaults matter because arguments may be left out: comment_ starts as an empty text, so the
// record never gets a null comment, and with no entries read the list is null with a count of 0.
WQW_RequestForMastershipRpc::WQW_RequestForMastershipRpc(WQW_Request* request, void* context,
                                                         WCM_MemPool* pool, WCM_Status* status,
                                                         std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade),
      operation_type_(0),
      preview_(false),
      extended_status_(false),
      comment_(""),
      instances_(false),
      entry_count_(0),
      entries_(nullptr) {}

void WQW_RequestForMastershipRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  // With false the check cannot fail, so its result is not looked at; a missing operation type
  // shows up in unmarshal_args instead.
  check_rpcargs(status(), false);
  unmarshal_args();
  if (!status()->is_ok()) return;
  // Starts zeroed, so a flag that does not belong to the operation type stays 0 even if its member
  // was set.
  cmd_reqmaster_args_t record{};
  switch (operation_type_) {
    case CMD_RFM_DENY:
    case CMD_RFM_ALLOW: record.instances = instances_ ? 1 : 0; break;
    case CMD_RFM_DISABLE:
    case CMD_RFM_ENABLE: break;
    case CMD_RFM_REQUEST: record.preview = preview_ ? 1 : 0; break;
    default: return;
  }
  wqw_check_cmd_area(*pool());
  record.version = CMD_REQMASTER_VERSION;
  record.area = pool()->get_area();
  record.entries = entries_;
  record.count = entry_count_;
  record.type = operation_type_;
  record.comment = comment_;
  const bool reporting = operation_type_ == CMD_RFM_REQUEST && extended_status_;
  // The library hands this pointer back as the callback's first argument, which is how the static
  // function finds the response to write to.
  if (reporting) cmd_rfm_set_status_callback(this, rfm_status_callback);
  status()->set_status(cmd_reqmaster(&record));
  // The callback must not outlive this operation: a later request would write through a freed object.
  if (reporting) cmd_rfm_set_status_callback(nullptr, nullptr);
}

void WQW_RequestForMastershipRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  operation_type_ = args.integer("RFMOperationType");
  // The arguments may end here (an operation type that reads nothing more): no Comment then.
  const char* comment = args.optional_text_lines("Comment");
  if (!args.ok()) return;
  if (comment != nullptr) comment_ = comment;
  switch (operation_type_) {
    case CMD_RFM_DENY:
    case CMD_RFM_ALLOW:
      instances_ = args.optional_flag("RFMInstances", false);
      unmarshal_common_args(args);
      break;
    case CMD_RFM_DISABLE:
    case CMD_RFM_ENABLE: {
      char* selector = args.text("VobSelector");
      if (!args.ok()) return;
      const char* entries[] = {to_backslashes(selector)};
      // The array is a local, but set_entries copies its pointer into the pool, so it may go when
      // this case ends.
      set_entries(entries, 1);
      break;
    }
    case CMD_RFM_REQUEST:
      preview_ = args.optional_flag("RFMPreview", false);
      extended_status_ = args.optional_flag("RFMExtendedStatus", false);
      unmarshal_common_args(args);
      break;
    default: break;
  }
}

// Fills the entries for the types that take a list. Whether a SelectorList line follows NumItems
// decides between the two forms. Each error return leaves before set_entries, so a partly read
// list never becomes the entries.
void WQW_RequestForMastershipRpc::unmarshal_common_args(WQW_RpcArgs& args) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_common_args");
  const int count = args.count("NumItems", 1);
  if (!args.ok()) return;
  std::vector<const char*> entries;
  char* first = args.optional_text("SelectorList");
  if (!args.ok()) return;
  if (first != nullptr) {
    if (count <= 0) {
      set_entries(nullptr, 0);
      return;
    }
    entries.push_back(to_backslashes(first));
    // Starts at 1 because the line that settled the form is already the first entry: a count of 3
    // reads two more. A missing line makes args fail, which ends the loop and skips set_entries
    // below.
    for (int i = 1; i < count && args.ok(); ++i) {
      char* selector = args.text("SelectorList");
      if (selector != nullptr) entries.push_back(to_backslashes(selector));
    }
    if (args.ok()) set_entries(entries.data(), static_cast<int>(entries.size()));
    return;
  }
  // The lines come as all paths and then all branches, so path and branch belong together by
  // position: with a count of 2 the order is path 0, path 1, branch 0, branch 1.
  std::vector<char*> paths;
  std::vector<char*> branches;
  for (int i = 0; i < count && args.ok(); ++i) {
    char* path = args.text("PerElementList");
    if (path != nullptr) paths.push_back(to_backslashes(path));
  }
  for (int i = 0; i < count && args.ok(); ++i) {
    char* branch = args.text("BranchList");
    if (branch != nullptr) branches.push_back(to_backslashes(branch));
  }
  SUM_View view;
  args.view(view);
  if (!args.ok()) return;
  SUM_String root;
  if (!status()->set_status(view.view_root(root))) return;
  std::vector<bool> vob_roots;
  // The flags may stop early, at another argument or at the end of the arguments. Elements without
  // one count as ordinary: with three paths and a single flag, only element 0 can be a repository
  // root.
  while (vob_roots.size() < paths.size() && args.ok() && args.more()) {
    const char* flag = args.optional_text("RFMIsVobRoot");
    if (flag == nullptr) break;
    vob_roots.push_back(text_is_true(flag));
  }
  if (!args.ok()) return;
  const char* extension = "";
  char separator[TBS_PNAME_SIZE];
  // If the library gives no version extension, an empty one is used and the entry is just path and
  // branch.
  if (tbs_version_ext_pname(separator, nullptr, nullptr) == 0) extension = separator;
  for (size_t i = 0; i < paths.size(); ++i) {
    char joined[1024];
    if (!WQW_WQase::get_view_pname(root.string(), paths[i], joined, *status())) return;
    const bool vob_root = i < vob_roots.size() && vob_roots[i];
    // Given the joined path "C:\v\tag", an extension of "@@" and the branch "\main", a repository
    // root becomes "C:\v\tag\.@@\main" and another element "C:\v\tag@@\main".
    std::string entry = std::string(joined) + (vob_root ? "\\." : "") + extension + branches[i];
    // The entry is built in a string that ends with this pass of the loop, while the library reads
    // it only after decoding is over, so it is copied to the pool.
    char* copy = static_cast<char*>(pool()->alloc(static_cast<unsigned>(entry.size() + 1)));
    if (copy == nullptr) {
      status()->set_status(TBS_ST_OUT_OF_MEMORY);
      return;
    }
    entry.copy(copy, entry.size());
    // std::string::copy writes no terminator, hence the extra byte in the allocation and this
    // line.
    copy[entry.size()] = '\0';
    entries.push_back(copy);
  }
  set_entries(entries.data(), static_cast<int>(entries.size()));
}

bool WQW_RequestForMastershipRpc::set_entries(const char* const* texts, int count) {
  // Zeroed before the allocation, so a failure leaves a count of 0 next to the null array.
  entry_count_ = 0;
  // At least one slot is asked for, so an empty list still gets a real array and a null result can
  // only mean that the pool is full. Only the pointers are copied; the texts must last until
  // cmd_reqmaster has run.
  entries_ = static_cast<const char**>(
      pool()->alloc(static_cast<unsigned>(sizeof(char*) * (count > 0 ? count : 1))));
  if (entries_ == nullptr) {
    status()->set_status(TBS_ST_OUT_OF_MEMORY);
    return false;
  }
  for (int i = 0; i < count; ++i) entries_[i] = texts[i];
  entry_count_ = count;
  return true;
}

// Called by the library during cmd_reqmaster, possibly several times, and writes one complete
// group of parts per call. The order of the parts shows the client which blockers belong to which
// object.
void WQW_RequestForMastershipRpc::rfm_status_callback(void* operation, const char* replica,
                                                      const char* object, const cmd_rfm_status_t* status,
                                                      const char* message) {
  auto* self = static_cast<WQW_RequestForMastershipRpc*>(operation);
  {
    WQW_ResultPart data("RFMData");
    data.add_header("RFMReplicaName", replica);
    data.add_header("RFMObjectDescriptor", object);
    data.add_header_int("RFMStatus", status->status);
    data.add_header("RFMStatusMsg", message);
    data.add_header_uint("RFMOplogId", status->oplog_id);
    data.add_header("RFMHostname", status->host);
    self->write_part(data, false);
  }
  if (status->blockers) {
    WQW_ResultPart required("RFMRequiredBlockers");
    required.add_header_int("RFMIsNotMastered", status->not_mastered);
    self->write_part(required, false);
    // For this value the conditional blockers and the locks are both left out, so the required
    // part is followed directly by the end part.
    if (status->not_mastered != CMD_RFM_NOT_MASTERED_FIXED) {
      WQW_ResultPart conditional("RFMConditionalBlockers");
      conditional.add_header_int("RFMRequesterDeleteInProg", status->requester_delete_in_progress);
      conditional.add_header_int("RFMRequesterMarkRemoved", status->requester_marked_removed);
      conditional.add_header_int("RFMSomethingIsLocked", status->something_is_locked);
      conditional.add_header_int("RFMDisabledAtReplica", status->disabled_at_replica);
      conditional.add_header_int("RFMDeniedByType", status->denied_by_type);
      conditional.add_header_int("RFMDeniedByObject", status->denied_by_object);
      conditional.add_header_int("RFMCheckedOut", status->checked_out);
      self->write_part(conditional, false);
      for (int i = 0; i < status->blocking_lock_count; ++i) {
        char text[TBS_UUID_STR_SIZE];
        WQW_ResultPart lock("RFMBlockingLock");
        lock.add_header("RFMBlockingLock", tbs_oid_to_str(&status->blocking_locks[i], text));
        self->write_part(lock, false);
      }
    }
  }
  // Written for blocked and unblocked entries alike, so a reader can tell where a group ends
  // without knowing which optional parts it had.
  WQW_ResultPart end("RFMStatusEnd");
  self->write_part(end, false);
}
