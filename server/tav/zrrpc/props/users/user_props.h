// The provider of a user account of the database set (resource type 47), the one provider of the people
// family that takes puts: strings (email, full name, information, phone, password) and flags (active, app
// builder, super user, user maintainer). Password material is never answered.
//
// Also the writers the current-user provider shares with it.
#ifndef ZRRPC_USER_PROPS_H
#define ZRRPC_USER_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include <vector>

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class UserProps : public PropsResource {
 public:
  // Holds its own reference to the user.
  UserProps(LoginSession* login_session, const ZRSmartPtr<ZRUser>& user);
  ~UserProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // Removing a property is refused with reason 31 (64 when unsupported); a setter's refusal becomes reason
  // 40 with message 47 and its text; read-only properties 9 and unknown ones 64, as the base.
  void put_prop(BasePropValue* value) override;
  // "UserProps: (zrobj:<object> :: name:<login>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  ZRSmartPtr<ZRUser> user_;
};

// The 23 ids a user and the current user answer, with the base's.
const std::set<int>& user_supported_props();
// The AUTHMODE: tag of an authentication mode 0 to 2; any other raises "Unknown authentication mode.".
int authentication_mode_tag(int mode);
// Group names as a list of kind 50, or the empty resource list.
void write_group_names(FetchPropResponses& responses, const std::vector<Kesh::UString>& names);
// The user databases of a collection as a list of kind 30, leaving out the master and test databases; the
// empty resource list for an empty collection.
void write_subscribed_databases(FetchPropResponses& responses, const ZRSmartPtr<ZRDatabases>& databases);

// The text of a put value: empty for an empty value, else its string (a value of another class is refused
// with reason 40, message 44 naming "PropValue<UString>").
std::u16string text_of(BasePropValue* value);
// The flag of a put value (another class is refused naming "PropValue<bool>").
bool flag_of(BasePropValue* value);

}  // namespace ZrRpc

#endif
