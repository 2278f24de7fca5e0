// The provider of a replica of the database set (resource type 34): its names and id. Every put is refused.
#ifndef ZRRPC_REPLICA_PROPS_H
#define ZRRPC_REPLICA_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class ReplicaProps : public PropsResource {
 public:
  // The replica belongs to the administration session's metadata and outlives the provider.
  ReplicaProps(LoginSession* login_session, const AdReplica* replica);
  ~ReplicaProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "ReplicaProps: (name:<name>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  const AdReplica* replica_;
};

}  // namespace ZrRpc

#endif
