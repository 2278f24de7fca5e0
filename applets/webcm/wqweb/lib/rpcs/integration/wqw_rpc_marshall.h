// The one-baseline part: how a baseline of the Oxa process travels to the client, in every operation that
// sends baselines (baseline, stream and view properties, baseline making and enumeration). The part's name is
// the caller's; its headers, in this order:
//   BaselineName, BaselineDbid (signed), BaselineRepUuid (the object-id text of the replica of the baseline's
//   repository), IsComposite, IsObsolete, IsRecommended ("true"/"false"), PromotionLevel (empty for none),
//   ComponentName, ComponentDbid (signed), ComponentRepUuid, CreatedOn (the low 32 bits of the creation time,
//   signed)
// WQW_GetBaselinePropertiesRpc::process_baseline gathers the values; marshal_baseline writes the part.
#ifndef WQWEB_RPCS_WQW_RPC_MARSHALL_H
#define WQWEB_RPCS_WQW_RPC_MARSHALL_H

#include <cstdint>

#include "platform/vcstore/view/sum_view.h"

class WQW_RpcResponse;

class WQW_RpcMarshall {
 public:
  virtual ~WQW_RpcMarshall() = default;

  // Writes the part (no flush); a failed response stream shows in the response, not here.
  static void marshal_baseline(WQW_RpcResponse& response, const char* part_name, const SUM_String& name,
                               int32_t dbid, const SUM_String& replica, bool is_composite, bool is_obsolete,
                               bool is_recommended, SUM_String promotion_level,
                               const SUM_String& component_name, int32_t component_dbid,
                               const SUM_String& component_replica, int32_t created_on);
};

#endif  // WQWEB_RPCS_WQW_RPC_MARSHALL_H
