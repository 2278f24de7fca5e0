// The provider of an Oxa folder (target type 13).
//
//   CTG:is-root (511), CTG:parent-folder (594, empty for the root folder), CTG:subfolder-list (698)
//   CTG:project-list (617)   its projects; while the marker file ".filter_obs_projects" exists in the
//                            "wqweb" folder of the host data, obsolete projects are left out
//
// Puts: those of the named object.
#ifndef WQRPC_PROPS_OXA_FOLDER_PROPS_H
#define WQRPC_PROPS_OXA_FOLDER_PROPS_H

#include "server/tav/wqrpc/props/oxa/oxa_activity_base_props.h"

namespace WqRpc {

class OxaFolderProps : public OxaActivityBaseProps {
 public:
  explicit OxaFolderProps(const SUM_Folder& folder);
  ~OxaFolderProps() override;

  const std::set<int32_t>& supported_properties() const override;
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  SUM_ActivityBase get_sum_activity_base() override;

 private:
  void fetch_projects(FetchPropResponses& sink);

  SUM_Folder folder_;
};

}  // namespace WqRpc

#endif
