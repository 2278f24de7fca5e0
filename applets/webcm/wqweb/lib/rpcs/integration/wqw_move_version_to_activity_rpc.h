// "WQW_WQase::move_version_to_activity_rpc": moves one version from an Oxa activity's change set to
// another's. Arguments: ViewUuid (required), VersionSelector (optional); without it ElemPath (optional, a
// path below the view's root) and VersionTag (required); then SrcActivityScope and DestActivityScope
// (required: activity or change-request record selectors). Neither VersionSelector nor ElemPath: 1001,
// wqw_rpcs 0 naming "VersionSelector". A destination record without an Oxa activity: 1002 with wqw_rpcs 167
// (its headline) as the only text. No part.
#ifndef WQWEB_RPCS_WQW_MOVE_VERSION_TO_ACTIVITY_RPC_H
#define WQWEB_RPCS_WQW_MOVE_VERSION_TO_ACTIVITY_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_MoveVersionToActivityRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::move_version_to_activity_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void marshal_args();

  SUM_View view_;
  SUM_String element_path_;
  SUM_String version_tag_;
  SUM_String version_selector_;
  SUM_String source_selector_;
  SUM_String destination_selector_;
};

#endif  // WQWEB_RPCS_WQW_MOVE_VERSION_TO_ACTIVITY_RPC_H
