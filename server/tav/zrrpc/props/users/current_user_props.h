// The provider of the logged-in user (resource type 46), read through the login session's user session:
// the same properties as a user account, with the databases the user may open. Every put is refused.
#ifndef ZRRPC_CURRENT_USER_PROPS_H
#define ZRRPC_CURRENT_USER_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/target_resource_arg.h"

namespace ZrRpc {

class CurrentUserProps : public PropsResource {
 public:
  CurrentUserProps(LoginSession* login_session, const TargetResourceArg::CurrentUser& current_user);
  ~CurrentUserProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "CurrentUserProps: (name:<login>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  // The user databases of the set the user may open, without the master and those left out of lists.
  void write_accessible_databases(FetchPropResponses& responses) const;

  TargetResourceArg::CurrentUser current_user_;
};

}  // namespace ZrRpc

#endif
