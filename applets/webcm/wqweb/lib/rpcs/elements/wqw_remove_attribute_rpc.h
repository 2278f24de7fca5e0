// "WQW_WQase::remove_attribute_rpc": removes the attribute of one attribute type from an object. Arguments:
// TypeName, VersionString (optional), Recurse, Comment, ViewUuid (optional), Elem (optional; a path, with
// ViewUuid below that view's root through the facade's checked join, without it in the repositories'
// namespace: "<tag>/<path>"), Selector (read only without Elem; an object named through a repository uuid is
// renamed through that repository's tag). An empty VersionString or Comment is passed on as none. No result
// part.
#ifndef WQWEB_RPCS_WQW_REMOVE_ATTRIBUTE_RPC_H
#define WQWEB_RPCS_WQW_REMOVE_ATTRIBUTE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_RemoveAttributeRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_RemoveAttributeRpc() override;
  static const char* rpc_name() { return "WQW_WQase::remove_attribute_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void removeAttribute();

  unsigned char recurse_ = 0;
  SUM_String version_string_;
  SUM_String element_path_;
  int pathname_ = 0;
  SUM_String selector_;
  SUM_String type_name_;
  SUM_String comment_;
  SUM_String view_root_;
};

#endif  // WQWEB_RPCS_WQW_REMOVE_ATTRIBUTE_RPC_H
