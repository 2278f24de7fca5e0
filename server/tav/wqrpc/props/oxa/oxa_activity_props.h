// The provider of an Oxa activity (target type 7).
//
//   WQ:stream (181), WQ:bound-wq-activity (1035)   its stream; the activity itself
//   WQ:has-checkouts (79), WQ:is-integration-activity (104)
//   TEAM:activity-version-list (1031)    the checked-in versions of its change set
//   WQ:latest-version-list (122)         of those, the latest of each element, elements in first-seen order
//   TEAM:activity-checkout-list (1029)   its checked-out versions, as objects of views that still validate
//   WQ:name-resolver-view (150)          a valid view of its stream, the current user's first
//   WQ:bound-zr-record (1036), WQ:zr-oxa-integration-state (1052, answered though not listed)
//   WQ:headline (1068), WQ:id (1070), WQ:id-selector (1140)   "<type>/<display name>@<user database>" of the
//                                        bound record in a change-request enabled stream, else its universal
//                                        selector
//   TEAMPVT:testonly-* (1117-1123)       test aids of the client: each but 1119 answers with a failure
//
// Puts: WQ:headline (an empty value sets the empty headline), TEAMPVT:testonly-ireq-exception (accepted, no
// change), and those of the named object.
#ifndef WQRPC_PROPS_OXA_ACTIVITY_PROPS_H
#define WQRPC_PROPS_OXA_ACTIVITY_PROPS_H

#include "server/tav/wqrpc/props/oxa/oxa_activity_base_props.h"

namespace WqRpc {

class OxaActivityProps : public OxaActivityBaseProps {
 public:
  explicit OxaActivityProps(const SUM_Activity& activity);
  ~OxaActivityProps() override;

  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  SUM_ActivityBase get_sum_activity_base() override;

 private:
  // The whole change set, checked-out versions included.
  SUM_VersionList get_change_set();
  // The change set without its checked-out versions.
  SUM_VersionList fetch_version_list();
  // The latest version of each element of `versions`.
  SUM_VersionList version_list_to_latest(const SUM_VersionList& versions);
  void fetch_checkout_list(FetchPropResponses& sink);
  void fetch_name_resolver_view(FetchPropResponses& sink);
  void record_version_list(FetchPropResponses& sink, const SUM_VersionList& versions);
  [[noreturn]] void raise_test_failure(int32_t prop_id);

  SUM_Activity activity_;
};

}  // namespace WqRpc

#endif
