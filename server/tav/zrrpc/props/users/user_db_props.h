// The provider of a user database (resource type 30): the database's description and connection, and the
// facts of the login session opened on it: its user, feature levels, operation log, packages, text search,
// workspace folders and start-up queries, mail settings, product information, the user's preference
// buckets (dynamic "PREF:S<n>" properties) and the session's named values ("NAMEDVAL:<name>").
//
// Puts change the restricted-user flag, the mail notification settings and the two dynamic kinds; every
// other put is refused as the base refuses it, and removing any property with reason 51 (64 when
// unsupported).
#ifndef ZRRPC_USER_DB_PROPS_H
#define ZRRPC_USER_DB_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include <string>

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class UserDbProps : public PropsResource {
 public:
  // Holds its own reference to the description for the provider's life.
  UserDbProps(LoginSession* login_session, const ZRSmartPtr<ZRDatabaseDesc>& description);
  ~UserDbProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  void put_prop(BasePropValue* value) override;
  // "UserDbProps: (zrobj:<object> :: name:<name>)".
  std::string describe() const override;
  // The base's ids and 30 of its own. ZR:is-fulltext-search-enabled and ZR:is-restricted-user are answered
  // but not listed.
  const std::set<int>& supported_props() const override;

 private:
  void fetch_dynamic_prop(FetchPropResponses& responses, int prop_id, const ZRSmartPtr<ZRSession>& session);
  void put_dynamic_prop(BasePropValue* value, const ZRSmartPtr<ZRSession>& session);
  // The text of the user's preference bucket a PREF: property names, and its number.
  std::u16string preference_value(int prop_id, const ZRSmartPtr<ZRSession>& session, int& number) const;
  void put_preference(BasePropValue* value, const ZRSmartPtr<ZRSession>& session);
  void put_restricted_user(BasePropValue* value, const ZRSmartPtr<ZRSession>& session);
  void put_mail_settings(BasePropValue* value);
  void write_oplog_range(FetchPropResponses& responses, const ZRSmartPtr<ZRSession>& session);
  void write_startup_queries(FetchPropResponses& responses, const ZRSmartPtr<ZRSession>& session);
  void write_query_folder_items(FetchPropResponses& responses, const ZRSmartPtr<ZRSession>& session);
  void write_repo_queryfolder_members(FetchPropResponses& responses);
  void write_product_info(FetchPropResponses& responses, const ZRSmartPtr<ZRProductInfo>& info, int prop_id);

  ZRSmartPtr<ZRDatabaseDesc> description_;
};

}  // namespace ZrRpc

#endif
