// An opened user database file: its connections, its settings and its schema, loaded once and shared by
// every session of that database in the process. The definitions it owns live as long as it does and never
// change, so that calls read them at once without a lock of their own.
#ifndef ZRSTORE_USER_DATABASE_H
#define ZRSTORE_USER_DATABASE_H

#include "platform/storecommon/store_db.h"
#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/store/store_connections.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zrstore {

struct UserDbSettings {
  std::u16string name;
  std::u16string dbset;
  int feature_level = 7;
  bool action_oplog = false;
  bool locked = false;
  bool text_search = false;
  bool folder_security = false;
  int hard_query_limit = 0;
  int soft_query_limit = 0;
  std::u16string default_record_type;  // empty: none
  int schema_rev = 1;
};

class UserDatabase : public std::enable_shared_from_this<UserDatabase> {
 public:
  // The database of the file, opened on first use and shared while anyone holds it. Throws StoreError when
  // the file is missing, unreadable or not a user database.
  static std::shared_ptr<UserDatabase> open(const std::string& path);
  // The same for a user database in a schema of the installation's PostgreSQL database.
  static std::shared_ptr<UserDatabase> open_pg(const std::string& conninfo, const std::string& schema);
  ~UserDatabase();

  // The connection of the calling thread's call (StoreConnections::current).
  StoreDb& db() const { return connections_.current(*this); }
  const StoreConnections& connections() const { return connections_; }
  const UserDbSettings& settings() const { return settings_; }

  // Record types and families in schema order.
  const std::vector<const AdEntityDef*>& entity_defs() const { return entity_def_list_; }
  const AdEntityDef* entity_def(const std::u16string& name) const;
  const AdEntityDef* entity_def_by_id(long long id) const;
  const AdFieldDef* field_def_by_id(long long id) const;
  // A system record type by its kind (5 history); null when the database has none.
  const AdEntityDef* system_entity_def(int kind) const;
  const std::vector<const AdListDef*>& list_defs() const { return list_def_list_; }
  const AdListDef* list_def(const std::u16string& name) const;

  // The database that owns a definition, to keep it open while the definition is in use.
  static std::shared_ptr<const UserDatabase> owner_of(const AdEntityDef* entity_def) {
    return entity_def->owner_->shared_from_this();
  }

 private:
  friend class SchemaLoader;
  template <class Connect>
  static std::shared_ptr<UserDatabase> open_as(const std::string& key, Connect connect);
  UserDatabase(std::unique_ptr<StoreDb> db, std::string key)
      : connections_(std::move(db)), key_(std::move(key)) {}

  StoreConnections connections_;
  // What it was opened by, under which the process finds it open.
  std::string key_;
  UserDbSettings settings_;
  // Deques keep the addresses of the definitions stable while they are filled.
  std::deque<AdEntityDef> entity_defs_;
  std::deque<AdStateDef> states_;
  std::deque<AdFieldDef> fields_;
  std::deque<AdActionDef> actions_;
  std::deque<AdFormDef> forms_;
  std::deque<AdHookDef> hooks_;
  std::deque<AdListDef> lists_;
  std::vector<const AdEntityDef*> entity_def_list_;
  std::vector<const AdEntityDef*> system_entity_defs_;
  std::vector<const AdListDef*> list_def_list_;
  std::unordered_map<int, AdFieldDef*> field_index_;
};

}  // namespace zrstore

#endif  // ZRSTORE_USER_DATABASE_H
