// The provider of a user group of the database set (resource type 48): its names, id and active flag.
// Every put is refused.
#ifndef ZRRPC_GROUP_PROPS_H
#define ZRRPC_GROUP_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class GroupProps : public PropsResource {
 public:
  // Holds its own reference to the group.
  GroupProps(LoginSession* login_session, const ZRSmartPtr<ZRGroup>& group);
  ~GroupProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "GroupProps: (zrobj:<object> :: name:<name>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  ZRSmartPtr<ZRGroup> group_;
};

}  // namespace ZrRpc

#endif
