// "WQW_WQase::enumerate_types_rpc": the metadata types of one kind (MType, exactly one of ACTIVITY, BRANCH,
// ELEM, HLINK, LABEL, REPLICA, STATE, TRIGGER), in one of two modes chosen by the first line:
//   VobUuid     all types of the kind in the VOB of that replica: VobUuid, FetchDetails, MType, FetchFilter,
//               FetchLocalonly
//   ViewUuid    for the VOBs of elements of a view (each VOB once), all types of the kind or, with a
//               TypeName, that type: ViewUuid, MType, TypeName (may be empty), FetchFilter, FetchLocalonly,
//               NumElems and that many Elem lines (paths relative to the view root)
// One part "TypeFound" per type: Name, Uuid (the dense oid text of the replica of the VOB that defines the
// type: a global type is reported where it is defined), Dbid; in the first mode with FetchDetails "1" also
// Description and CreatedOn (the low 32 bits of the creation time). FetchFilter leaves out predefined (1),
// obsolete (2) and locked (4) types; FetchLocalonly "1" lists the VOB's own types only. A first line that
// names neither mode, and a TypeName that names another VOB ('@' or ':'), are refused (1001, "wqw_rpcs" 0).
#ifndef WQWEB_RPCS_WQW_ENUMERATE_TYPES_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_TYPES_RPC_H

#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/tbs/tbs_types.h"

class WQW_RpcArgs;
class SUM_VobObject;
class WQW_ResultPart;

class WQW_EnumerateTypesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::enumerate_types_rpc"; }
  void send_response_body() override;

 private:
  enum Mode { NO_MODE, REPLICA_MODE, ELEMENT_LIST_MODE };
  Mode unmarshal_args(tbs_oid_t& replica);
  void unmarshal_args_with_replica_uuid(WQW_RpcArgs& args, const char* value, tbs_oid_t& replica);
  void unmarshal_args_with_view_uuid(WQW_RpcArgs& args, const char* value);
  void unmarshal_mtype(WQW_RpcArgs& args);
  void unmarshal_filter_args(WQW_RpcArgs& args);
  void send_response_from_replica_oid(const tbs_oid_t& replica);
  void send_response_from_element_list();
  // Adds Description and CreatedOn; false (with the message and code) when one cannot be had.
  bool send_type_details(const SUM_VobObject& type, WQW_ResultPart& part);
  // Whether the filter leaves the type out; the status says when a test failed.
  bool filtered_out(const SUM_VobObject& type, const char* name);

  int mtype_ = 0;
  const char* type_name_ = nullptr;
  std::vector<std::string> elements_;
  std::string view_root_;
  bool details_ = false;
  int filter_ = 0;
  bool local_only_ = false;
};

#endif  // WQWEB_RPCS_WQW_ENUMERATE_TYPES_RPC_H
