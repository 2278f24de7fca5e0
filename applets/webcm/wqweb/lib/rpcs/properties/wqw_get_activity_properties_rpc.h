// "WQW_WQase::get_activity_properties_rpc": the properties of an activity, named by an activity's or a
// change-request record's selector. Arguments in order: Scope (the selector; empty: no part), ViewUuid
// (optional: the view change-set versions are named in), WhichCategories (the groups, a bit mask). Groups in
// this order, each only when its bit is set: 1 general ("ActGeneralProperties"), 2 change set (one
// "ActChangeSetProperties" per version; activity only), 4 mastership ("ActOXAMastershipProperties" and
// "ActZRMastershipProperties", always both), 8 custom ("ActCustomAttrProperties", "ActCustomHlink";
// activity only), 16 lock ("ActLockProperties", "ActLockExcludedUser"; activity only), 32 the record
// ("ActZRProperties"; record only).
//
// A version that is not checked out is named in the request's view, or, without ViewUuid, in one temporary
// view on the activity's stream made on first need and removed when the change-set group ends, whichever
// way it ends.
#ifndef WQWEB_RPCS_WQW_GET_ACTIVITY_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_ACTIVITY_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_GetActivityPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_activity_properties_rpc"; }
  void send_response_body() override;

  enum {
    CATEGORY_GENERAL = 1,
    CATEGORY_CHANGE_SET = 2,
    CATEGORY_MASTERSHIP = 4,
    CATEGORY_CUSTOM = 8,
    CATEGORY_LOCK = 16,
    CATEGORY_ZR = 32
  };

 private:
  bool unmarshal_args();
  void send_activity_properties();
  void send_general_properties();
  void send_changeset_properties();
  // The change-set parts; the caller removes the temporary view whatever this leaves.
  void send_changeset_versions();
  // The view a version that is not checked out is named in: the request's, else the temporary one.
  bool naming_view(SUM_View& out);
  void remove_name_resolver_view();
  void send_mastership_properties();
  void send_custom_properties();
  void send_lock_properties();
  void send_ZR_properties();

  WQW_CommonActivity activity_;
  SUM_View view_;
  int mask_ = 0;
  SUM_String selector_;
  SUM_Activity oxa_activity_;
  SUM_ZREntityID record_;
  WQW_WQase::VobObjectInfo info_{};
  // The temporary view of this request, once made.
  SUM_View resolver_view_;
  bool resolver_made_ = false;
  bool resolver_tried_ = false;
};

#endif  // WQWEB_RPCS_WQW_GET_ACTIVITY_PROPERTIES_RPC_H
