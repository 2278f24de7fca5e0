// "WQW_WQase::apply_label_rpc": attaches a label of one label type to versions of listed elements of a web
// view. Arguments: ViewUuid, Selector (the label type), VersionString (optional: the version of each element
// to label), Follow, Recurse, Replace (move the label from another version of the element), Comment,
// NumElements, then one PerElementList per element (a path below the view root; a path that would leave the
// view is refused as an invalid argument). With Replace, after the label command succeeded, one part
// "VersionHandle" (Uuid: the replica uuid of the version's repository, Dbid) per version of a listed element
// that carried the label before, in the label type's order. A failed command appends "wqw_rpcs" 126.
#ifndef WQWEB_RPCS_WQW_APPLY_LABEL_RPC_H
#define WQWEB_RPCS_WQW_APPLY_LABEL_RPC_H

#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"

class WQW_ApplyLabelRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::apply_label_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void makeLabelType();
  // Whether the element of `version` is one of the listed ones; false at the first look-up that fails.
  bool element_in_list(const SUM_Version& version) const;

  SUM_String view_root_;
  SUM_LabelType label_type_;
  SUM_View view_;
  bool follow_ = false;
  bool recurse_ = false;
  bool replace_ = false;
  const char* version_string_ = nullptr;
  const char* comment_ = nullptr;
  std::vector<const char*> element_names_;  // pool texts, joined to the view root
  SUM_ElementList element_list_;            // with Replace only
};

#endif  // WQWEB_RPCS_WQW_APPLY_LABEL_RPC_H
