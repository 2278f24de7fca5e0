// The provider of a version (target types 19 and 22), seen through the view of the target's context when it
// has one.
//
//   WQ:label-name-list (119)          the names of its labels (MPT:string-list empty without)
//   WQ:merge-contributor-list (141)   the versions merged into it (the merge arrows ending at it)
//   WQ:predecessor (161)              empty MPT:resource for a version without one
//   WQ:version-element (196), TEAM:version-history (1109), WQ:version-branch (1138)
//   WQ:version-view-relative-path (197), TEAM:display-name (1061)   its version-extended path in the view,
//                                     and that path's last segment (program message 103 without a view)
//   CTG:activity (299)                empty MPT:resource for a version in no activity
//   TEAM:version-name (1110)          its version id
#ifndef WQRPC_PROPS_VERSION_PROPS_H
#define WQRPC_PROPS_VERSION_PROPS_H

#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "server/tav/wqrpc/props/objects/vob_object_props.h"

namespace WqRpc {

class VersionProps : public VobObjectProps {
 public:
  VersionProps(const SUM_Version& version, const SUM_View& view);
  ~VersionProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_VobObject get_sum_vob_object() override;

  // The version's path in the view, version-extended when the view server names the version by its id
  // (server code page).
  std::string get_view_relative_path();

 private:
  SUM_Version version_;
  SUM_View view_;
};

}  // namespace WqRpc

#endif
