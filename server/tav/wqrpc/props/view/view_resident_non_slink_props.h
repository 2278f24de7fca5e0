// The base of the providers of view-resident files and directories ("the version" is the object the view
// shows):
//
//   WQ:element (68), TEAM:version-history (1109), WQ:element-type (70)   its element and element type
//   WQ:latest-version-on-branch (123), WQ:version (195), CTG:activity (299)
//   WQ:selection-rule (171)          the config-spec rule that selects it, "CHECKEDOUT" for a checkout the
//                                    listing names by no rule
//   CTG:is-checked-out (486), CTG:reserved (658)   checked out to this view, and whether reserved
//   CTG:version-oid (731)            the oid of the version, of its predecessor for a checkout
//   TEAM:checked-in (1041), TEAM:checked-out (1042), TEAM:last-modified (1071)
//
// Puts: CTG:reserved (reserves or unreserves the checkout; the state it has already changes nothing), and
// those of ViewResidentFsoProps.
#ifndef WQRPC_PROPS_VIEW_RESIDENT_NON_SLINK_PROPS_H
#define WQRPC_PROPS_VIEW_RESIDENT_NON_SLINK_PROPS_H

#include "server/tav/wqrpc/props/view/view_resident_fso_props.h"

namespace WqRpc {

class ViewResidentNonSlinkProps : public ViewResidentFsoProps {
 public:
  explicit ViewResidentNonSlinkProps(const FsoHandle& handle);
  ~ViewResidentNonSlinkProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;

  // The ids this base answers, which a symbolic link refuses.
  static bool is_version_property(int32_t prop_id);

 private:
  SUM_Version version();
  void fetch_selection_rule(FetchPropResponses& sink);
};

}  // namespace WqRpc

#endif
