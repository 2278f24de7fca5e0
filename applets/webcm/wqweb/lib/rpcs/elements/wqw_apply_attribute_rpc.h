// "WQW_WQase::apply_attribute_rpc": attaches an attribute value to one object. Arguments: TypeName, Value
// (optional), VersionString (optional), Default (the type's default value; Value is then not passed),
// Recurse, Replace, Comment, ViewUuid (optional), Elem (optional: a path below that view's root, or as sent
// without a view), and without Elem a Selector of the object. A repository selector by uuid reaches the
// command as the repository's tag selector. No result part.
#ifndef WQWEB_RPCS_WQW_APPLY_ATTRIBUTE_RPC_H
#define WQWEB_RPCS_WQW_APPLY_ATTRIBUTE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_ApplyAttributeRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::apply_attribute_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void applyAttribute();

  const char* type_name_ = nullptr;
  SUM_String value_;
  bool has_value_ = false;
  const char* version_string_ = nullptr;
  bool default_ = false;
  bool recurse_ = false;
  bool replace_ = false;
  const char* comment_ = nullptr;
  SUM_String view_root_;  // empty without a view
  const char* element_path_ = nullptr;
  const char* selector_ = nullptr;
  bool by_path_ = false;
};

#endif  // WQWEB_RPCS_WQW_APPLY_ATTRIBUTE_RPC_H
