// The provider of a database set (resource type 29), read through its master database and the login
// session's administration session: the everyone group, the directory login property, mail settings,
// connection, current user, user databases and vendor. Every put is refused.
#ifndef ZRRPC_DB_SET_PROPS_H
#define ZRRPC_DB_SET_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class DbSetProps : public PropsResource {
 public:
  // Holds its own reference to the master database for the provider's life.
  DbSetProps(LoginSession* login_session, const ZRSmartPtr<ZRDatabase>& database);
  ~DbSetProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "DbSetProps: (zrobj:<object> :: name:<name>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  ZRSmartPtr<ZRDatabase> database_;
};

// The tag a directory login property code names: 1 login name ... 5 information, any other CTG:null-value.
int ldap_property_tag(int code);
// The VENDOR: tag of a vendor code 1 to 5; any other raises "Unknown database vendor.".
int vendor_tag(int code);
// The set's mail notification settings read through the session, as a list of strings; the empty resource
// list when there are none.
void write_mail_settings(FetchPropResponses& responses, const AdSessionPtr& session);

}  // namespace ZrRpc

#endif
