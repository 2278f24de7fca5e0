// "WQW_WQase::get_labeltype_properties_rpc": the VOBs in which a label type can be used. Arguments: Selector
// (the label type's selector) and WhichCategories (a mask; only 0x01 has a meaning). With 0x01, one part
// "SubDirectory" per registry tag of those VOBs: SubDirectory (the tag, "/" separators) and the description
// of a directory that is a VOB root (without Replicated). A local label type is used in its own VOB; a global
// one (or a local copy of one) in its administration VOB and every VOB that names that one.
#ifndef WQWEB_RPCS_WQW_GET_LABELTYPE_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_LABELTYPE_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"

class WQW_GetLabeltypePropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_labeltype_properties_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void send_properties();
  void send_voblist();
  void send_one_vob(const WQW_WQase::DirEntry& entry);

  SUM_LabelType label_type_;
  int categories_ = 0;
  SUM_String selector_;
};

#endif  // WQWEB_RPCS_WQW_GET_LABELTYPE_PROPERTIES_RPC_H
