// "WQW_WQase::request_for_mastership_rpc": a mastership request (cmd_reqmaster). Arguments: RFMOperationType
// (required), Comment (optional, "%0A" a newline), then by type:
//   0, 1  RFMInstances (optional boolean), then the entries
//   2, 3  VobSelector (required), the one entry
//   7     RFMPreview, RFMExtendedStatus (optional booleans), then the entries
//   other nothing more; nothing is called and the status stays 0.
// Entries: NumItems (required), then either the selector form (SelectorList lines, one per entry) or the
// per-element form (NumItems PerElementList lines, paths below the view's root, then NumItems BranchList
// lines, then ViewUuid, then an RFMIsVobRoot boolean per element while present). A per-element entry is the
// branch's version-extended path: the element's path joined to the view's root (only through
// WQW_WQase::get_view_pname: a path that leaves the view is 1072 with wqw_lib 46), "\." for a repository
// root, the version extension and the branch. NumItems of 0 or less is an empty list: the selector form's one
// SelectorList line is read and dropped, the per-element form reads only ViewUuid. A count beyond the lines
// left is 1001. Selectors and paths have "/" turned into "\".
//
// With type 7 and RFMExtendedStatus, the library reports each entry through the status callback, which
// writes "RFMData", then for a blocked entry "RFMRequiredBlockers", "RFMConditionalBlockers" (unless the
// object cannot be mastered here at all) and one "RFMBlockingLock" per lock, then "RFMStatusEnd".
#ifndef WQWEB_RPCS_WQW_REQUEST_FOR_MASTERSHIP_RPC_H
#define WQWEB_RPCS_WQW_REQUEST_FOR_MASTERSHIP_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/cmd/cmd_reqmaster.h"

class WQW_RpcArgs;

class WQW_RequestForMastershipRpc : public WQW_AbstractRpc {
 public:
  WQW_RequestForMastershipRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                              std::ostream* out, WQW_WQase* facade);
  static const char* rpc_name() { return "WQW_WQase::request_for_mastership_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void unmarshal_common_args(WQW_RpcArgs& args);
  // The entries as one pool array of pool texts: false with 1062 when the pool has no room.
  bool set_entries(const char* const* texts, int count);
  static void rfm_status_callback(void* operation, const char* replica, const char* object,
                                  const cmd_rfm_status_t* status, const char* message);

  int operation_type_;
  bool preview_;
  bool extended_status_;
  const char* comment_;
  bool instances_;
  int entry_count_;
  const char** entries_;
};

#endif  // WQWEB_RPCS_WQW_REQUEST_FOR_MASTERSHIP_RPC_H
