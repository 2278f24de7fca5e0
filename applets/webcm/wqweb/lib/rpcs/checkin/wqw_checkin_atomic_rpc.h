// "WQW_WQase::checkin_atomic_rpc": checks in several checked-out elements of a web view at once, all of them
// or none. The files' new contents come in the request's upload bundle (upload_bundle_reader.h), inflated
// into the request's upload folder, where the check-in command reads them: the view's files take them only
// once the check-in landed, so that another client of the same view changes nothing of what is checked in
// and a refused check-in leaves the view as it was. An entry naming no item of the request is refused with
// the other bundle failures (1001, "wqw_rpcs" 5); an item without an entry is checked in from its file in the
// view. Every element is then tested for a merge the client still has to make: each that needs one gets a
// "CheckinMergeInputRecord" part (with its CheckinMergeItemScope) and nothing is checked in (100006,
// "wqw_rpcs" 28 naming the first). Otherwise one check-in command takes every element, and the elements' new
// copy-area states follow (a check-in that landed is answered 0 even when they cannot be sent: "wqw_lib" 210
// says why).
//
// Arguments: ViewUuid, Comment, Identical, NumItems, then per item Scope and, when it is the next line,
// ModifiedTime (seconds; the item's new text takes it, and the check-in keeps the files' times). A Scope that
// leaves the view, is absolute or passes a link is refused (1001, "wqw_rpcs" 0) before the bundle is read.
#ifndef WQWEB_RPCS_WQW_CHECKIN_ATOMIC_RPC_H
#define WQWEB_RPCS_WQW_CHECKIN_ATOMIC_RPC_H

#include <cstdint>
#include <memory>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/checkin/upload_bundle_reader.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_CheckinAtomicRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::checkin_atomic_rpc"; }
  void send_response_body() override;

  struct Item {
    const char* scope;  // relative to the view root, "/" separators
    int32_t modified_time;
    bool has_modified_time;
  };

 private:
  // False when the request stops (the status says why).
  bool unmarshal_args();
  void checkin();
  // After the command refused for checkouts in the way: true when an element needs a merge now, each such
  // element described in a part of its own and the status set as for a merge found before the command.
  bool merge_found_after(const std::vector<const char*>& view_paths,
                         const std::vector<WQW_WQase::VobObjectInfo>& objects);

  SUM_View view_;
  SUM_String view_root_;
  const char* comment_ = nullptr;
  bool identical_ = false;
  std::vector<Item> items_;
  // The upload bundle's inflated texts, read by the check-in; null without an upload.
  std::unique_ptr<UploadBundleReader> bundle_;
};

#endif  // WQWEB_RPCS_WQW_CHECKIN_ATOMIC_RPC_H
