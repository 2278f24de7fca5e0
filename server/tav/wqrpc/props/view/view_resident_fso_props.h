// The base of the providers of objects seen through a view (target types 10, 11 and 12, addressed by a
// file-system handle): what every view-resident directory, file and symbolic link answers.
//
//   WQ:file-vob-tag (75)            the object's repository tag in the default region
//   is-vob-root (112)               false (a directory answers for itself)
//   WQ:wq-parent (152), CTG:parent-list (595)   the folder above the object in the view (empty for the
//                                   repository's root, "." when nothing is left)
//   WQ:view-relative-path (212), CTG:workspace (746)
//   creator, comment and creation date (374, 375, 1044, 1056, 1057)   the repository object's creation event
//   CTG:is-version-controllable (519), CTG:is-version-controlled (520)   true
//
// Puts: TEAM:comment (the repository object's description); a value-less value is refused (31 or 64), any
// other property goes to the default put.
#ifndef WQRPC_PROPS_VIEW_RESIDENT_FSO_PROPS_H
#define WQRPC_PROPS_VIEW_RESIDENT_FSO_PROPS_H

#include "server/tav/wqrpc/props/props_resource.h"
#include "server/tav/wqrpc/views/fso_handle.h"

namespace WqRpc {

class ViewResidentFsoProps : public PropsResource {
 public:
  explicit ViewResidentFsoProps(const FsoHandle& handle);
  ~ViewResidentFsoProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;

 protected:
  // The handle's repository object.
  SUM_VobObject vob_object();
  // The folder above the object in the view (see above).
  Kesh::UString parent_path();

  FsoHandle handle_;
};

}  // namespace WqRpc

#endif
