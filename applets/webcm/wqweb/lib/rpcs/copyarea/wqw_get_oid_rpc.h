// "WQW_WQase::get_oid_rpc": the object id of something at a path in a view. Arguments: ViewUuid,
// ElementPathname (below the view root; a path leaving the view is refused with 1001), OidType: "VOB" (the
// repository object), "VOB_Replica" (the repository's replica), "Element" or "VERSION" (both the element at
// the path); any other text, a wrong case included, gives the id of the version the view selects there. Part
// "Oid" with the header Oid, the id's dotted text form.
#ifndef WQWEB_RPCS_WQW_GET_OID_RPC_H
#define WQWEB_RPCS_WQW_GET_OID_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetOIDRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_oid_rpc"; }
  void send_response_body() override;

 private:
  enum OidType { OID_VOB, OID_VOB_REPLICA, OID_ELEMENT, OID_VERSION, OID_OTHER };
  void unmarshal_args(SUM_String& root, char*& path, OidType& type);
  void compute_oid(const char* root, const char* path, OidType type, char (&oid)[64]);
  void send_oid(const char* oid);
};

#endif  // WQWEB_RPCS_WQW_GET_OID_RPC_H
