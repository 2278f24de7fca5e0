// "WQW_WQase::remove_metadata_type_rpc": removes a branch type or a label type. Arguments: Selector, Comment
// (optional), All (optional; with a label type its labels go too). A selector that names a branch type is
// never tried as a label type; one that names neither appends "wqw_rpcs" 125 and keeps the label type's
// look-up code. No result part.
#ifndef WQWEB_RPCS_WQW_RM_METADATA_TYPE_RPC_H
#define WQWEB_RPCS_WQW_RM_METADATA_TYPE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_RmMetadataTypeRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_RmMetadataTypeRpc() override;
  static const char* rpc_name() { return "WQW_WQase::remove_metadata_type_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void removeMetadataType();

  const char* selector_ = nullptr;
  const char* comment_ = nullptr;
  unsigned char all_ = 0;
};

#endif  // WQWEB_RPCS_WQW_RM_METADATA_TYPE_RPC_H
