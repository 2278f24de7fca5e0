// The opened installation file: database sets, user databases, users, groups, subscriptions and replicas.
// One instance per installation path is shared by every session of the process; it keeps nothing read in
// memory, so that calls read it at once.
#ifndef ZRSTORE_INSTALLATION_H
#define ZRSTORE_INSTALLATION_H

#include "platform/storecommon/store_db.h"
#include "platform/zrstore/store/store_connections.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zrstore {

class UserDatabase;

struct DbSetRow {
  long long id = 0;
  std::u16string name;
  std::u16string description;
  std::string sso_hash;
  int vendor = 1;
  std::u16string server;
  std::u16string connect_options;
  int ldap_map = 0;
  std::u16string everyone_group;
  std::u16string local_replica;  // the replica this installation is, empty when none
};

struct UserDbRow {
  long long id = 0;
  long long dbset_id = 0;
  std::u16string name;
  std::u16string description;
  bool is_master = false;
  std::string file;
  bool visible = true;
  bool is_test = false;
};

struct UserRow {
  long long id = 0;
  long long dbset_id = 0;
  std::u16string login;
  std::u16string full_name;
  std::u16string email;
  std::u16string phone;
  std::u16string misc_info;
  std::string password_hash;
  bool active = true;
  unsigned privileges = 0;
  bool subscribe_all = false;
  int auth_mode = 2;
  std::u16string master_replica;
  bool restricted = false;
};

struct GroupRow {
  long long id = 0;
  long long dbset_id = 0;
  std::u16string name;
  bool active = true;
  bool subscribe_all = false;
};

struct ReplicaRow {
  long long id = 0;
  std::u16string name;
  std::u16string host;
};

class Installation : public std::enable_shared_from_this<Installation> {
 public:
  // The installation of the current home setting, opened on first use. Throws StoreError when it cannot
  // be opened or is not an installation file.
  static std::shared_ptr<Installation> current();

  const std::string& home() const { return home_; }

  std::vector<DbSetRow> dbsets();
  std::optional<DbSetRow> find_dbset(const std::u16string& name);
  // The user databases of a set in their order, the master first.
  std::vector<UserDbRow> userdbs(long long dbset_id);
  std::optional<UserDbRow> find_userdb(long long dbset_id, const std::u16string& name);

  std::optional<UserRow> find_user(long long dbset_id, const std::u16string& login);
  std::optional<UserRow> user_by_id(long long dbset_id, long long id);
  std::vector<UserRow> users(long long dbset_id);
  std::optional<GroupRow> find_group(long long dbset_id, const std::u16string& name);
  std::optional<GroupRow> group_by_id(long long dbset_id, long long id);
  std::vector<GroupRow> groups(long long dbset_id);
  // Active groups the user belongs to.
  std::vector<GroupRow> groups_of_user(long long user_id);
  std::vector<std::u16string> member_logins(long long group_id);
  std::vector<std::u16string> user_subscriptions(long long user_id);
  std::vector<std::u16string> group_subscriptions(long long group_id);
  // Whether the user may open the user database: subscribed itself, subscribed to all, or through an
  // active group that is.
  bool is_subscribed(const UserRow& user, long long userdb_id);

  std::vector<ReplicaRow> replicas(long long dbset_id);
  std::vector<std::u16string> mail_settings(long long dbset_id);
  // Replaces the set's mail notification settings.
  void set_mail_settings(long long dbset_id, const std::vector<std::u16string>& settings);
  void set_user_restricted(long long user_id, bool restricted);
  // The product information (name, value), empty when the installation holds none.
  std::vector<std::pair<std::u16string, std::u16string>> product_info();

  // Changes of user accounts. The column is one of the account's own, chosen by the caller from a fixed set.
  enum class UserText { kFullName, kEmail, kPhone, kMiscInfo, kPasswordHash };
  void set_user_text(long long user_id, UserText column, const std::u16string& value);
  void set_user_active(long long user_id, bool active);
  void set_user_privileges(long long user_id, unsigned privileges);
  void set_user_auth_mode(long long user_id, int auth_mode);
  // A new active account without a password (it cannot log on until one is set), last in the set's order.
  UserRow create_user(long long dbset_id, const std::u16string& login);

  // The user database named in the installation, open: its file in the home folder, or its schema on the
  // installation's database server. Throws StoreError.
  std::shared_ptr<UserDatabase> open_userdb(const UserDbRow& row) const;

 private:
  Installation(std::string home, std::string conninfo, std::unique_ptr<StoreDb> db)
      : home_(std::move(home)), conninfo_(std::move(conninfo)), connections_(std::move(db)) {}
  // Opens the installation of the home folder; throws StoreError.
  static std::shared_ptr<Installation> open(const std::string& home);
  // The connection of the calling thread's call (StoreConnections::current).
  StoreDb& db() const { return connections_.current(*this); }

  std::string home_;
  // The connection string of the installation's PostgreSQL database; empty for SQLite files.
  std::string conninfo_;
  StoreConnections connections_;
};

}  // namespace zrstore

#endif  // ZRSTORE_INSTALLATION_H
