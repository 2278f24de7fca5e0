// A whole installation as a fixture describes it, between reading the fixture and writing the files.
// Names refer to each other (a field to its record type, a record to its state); the reader checks every
// such reference before the builder writes anything.
#ifndef ZRSTORE_FIXTURE_MODEL_H
#define ZRSTORE_FIXTURE_MODEL_H

#include <string>
#include <utility>
#include <vector>

namespace zrstore {

struct FixtureList {
  std::u16string name;
  std::vector<std::u16string> values;
};

struct FixtureFieldBehavior {
  std::u16string state;
  int requiredness = 2;
};

struct FixtureField {
  std::u16string name;
  std::u16string db_name;
  int type = 1;
  std::u16string references;  // record type of reference, reference-list and attachment fields
  int max_length = 0;
  std::u16string choice_list;
  int requiredness = 2;
  bool unique_key = false;
  std::u16string help_text;
  bool open_choices = false;      // values outside the choice list are accepted
  int choice_calc = 1;            // 1 the list is worked out once, 2 at each access
  std::u16string back_reference;  // the reference field of the referenced type this list mirrors
  std::vector<FixtureFieldBehavior> behaviors;
};

struct FixtureAction {
  std::u16string name;
  int type = 2;
  std::vector<std::u16string> from_states;
  std::u16string to_state;
  bool system_only = false;
  std::u16string form;  // the form the action shows, when it names one of its own
  std::u16string help_text;
  std::vector<std::u16string> groups;  // when not empty, only members of these groups may run it
};

struct FixtureForm {
  std::u16string name;
  int type = 1;
  std::u16string layout;
};

struct FixtureHook {
  std::u16string name;
  int trigger = 1;
  std::u16string field;   // the field a field hook watches
  std::u16string action;  // the action an action hook belongs to
  int behavior = 1;
  std::u16string target_field;
  std::u16string argument;
  std::vector<int> languages;  // script languages the hook is recorded in; nothing ever runs them
};

struct FixtureRecordType {
  std::u16string name;
  std::u16string db_name;
  bool stateful = true;
  bool is_family = false;
  bool submittable = true;
  bool security_context = false;
  std::vector<std::u16string> states;
  std::vector<FixtureField> fields;
  std::vector<FixtureAction> actions;
  std::vector<FixtureForm> forms;
  std::vector<FixtureHook> hooks;
  std::vector<std::u16string> members;  // of a family
  std::vector<std::u16string> groups;   // when not empty, only members of these groups see its records
};

struct FixturePackage {
  std::u16string name;
  std::u16string revision;
  std::vector<std::u16string> record_types;
};

struct FixtureValue {
  std::u16string field;
  std::u16string text;
  std::u16string record;  // the referenced record's name, for reference fields
  bool is_reference = false;
};

struct FixtureAttachment {
  std::u16string field;
  std::u16string file_name;
  std::u16string description;
  std::vector<unsigned char> content;
};

struct FixtureHistory {
  std::u16string action;
  std::u16string user;
  std::u16string time;
  std::u16string from_state;
  std::u16string to_state;
};

struct FixtureRecord {
  std::u16string type;
  std::u16string name;  // empty: made from the user database's name and the record's database id
  std::u16string state;
  std::u16string duplicate_of;  // the name of the record of the same type that this one duplicates
  std::vector<FixtureValue> values;
  std::vector<FixtureAttachment> attachments;
  std::vector<FixtureHistory> history;
};

struct FixturePermission {
  std::u16string group;
  int kind = 2;
};

struct FixtureBucket {
  std::u16string name;
  unsigned type = 4;
  int folder_type = 0;  // 1 the public top folder, 2 a user's personal top folder
  std::u16string owner;
  std::u16string record_type;
  std::vector<unsigned char> content;
  std::vector<FixturePermission> permissions;
  std::vector<FixtureBucket> children;
  std::u16string startup_for;  // a query that is this user's start-up query
};

struct FixtureOplogEntry {
  std::u16string time;
  std::u16string user;
  std::u16string text;
  std::u16string xml;
};

// A preference bucket of a user: its number and text.
struct FixturePreference {
  std::u16string user;
  int number = 0;
  std::u16string text;
};

struct FixtureUserDb {
  std::u16string name;
  std::u16string description;
  bool visible = true;
  bool is_test = false;
  int feature_level = 7;
  bool action_oplog = false;
  bool locked = false;
  bool text_search = false;
  bool folder_security = false;
  int hard_query_limit = 0;
  int soft_query_limit = 0;
  std::vector<FixtureList> lists;
  std::vector<FixtureRecordType> record_types;  // families included, in fixture order
  std::vector<FixturePackage> packages;
  std::vector<FixtureRecord> records;
  std::vector<FixtureBucket> workspace;  // the top folders
  std::vector<FixtureOplogEntry> oplog;
  std::u16string default_record_type;  // empty: none
  int schema_rev = 1;
  std::vector<FixturePreference> preferences;
};

struct FixtureUser {
  std::u16string login;
  std::u16string password;    // in the clear, hashed by the builder
  std::string password_hash;  // a ready crypt(3) hash instead
  std::u16string full_name;
  std::u16string email;
  std::u16string phone;
  std::u16string misc_info;
  bool active = true;
  unsigned privileges = 0;
  bool subscribe_all = false;
  int auth_mode = 2;  // 0 none, 1 directory (LDAP), 2 the store's own password
  std::u16string master_replica;
  std::vector<std::u16string> subscriptions;
  bool restricted = false;
};

struct FixtureGroup {
  std::u16string name;
  bool active = true;
  bool subscribe_all = false;
  std::vector<std::u16string> members;
  std::vector<std::u16string> subscriptions;
};

struct FixtureReplica {
  std::u16string name;
  std::u16string host;
};

struct FixtureDbSet {
  std::u16string name;
  std::u16string description;
  std::u16string sso_secret;  // in the clear, hashed by the builder
  std::string sso_secret_hash;
  int vendor = 1;  // database vendor code 1 to 5
  std::u16string server;
  std::u16string connect_options;
  int ldap_map = 0;  // the user property a directory login name maps to, 0 none
  std::u16string everyone_group = u"Everyone";
  std::vector<std::u16string> mail_settings;
  std::vector<FixtureUserDb> userdbs;
  std::vector<FixtureUser> users;
  std::vector<FixtureGroup> groups;
  std::vector<FixtureReplica> replicas;
  std::u16string local_replica;  // one of replicas, or empty
};

struct FixtureInstallation {
  std::vector<FixtureDbSet> dbsets;
  // The product information as (attribute name, value), in the order of kProductInfoNames.
  std::vector<std::pair<std::u16string, std::u16string>> product_info;
};

// The values of the product information, by the attribute names the fixture and the store use.
constexpr const char* kProductInfoNames[] = {
    "build-number",         "company-email-address",   "company-full-name",
    "company-name",         "company-web-address",     "default-dbset-name",
    "full-product-version", "obj-model-version-major", "obj-model-version-minor",
    "patch-version",        "product-version",         "stage-label"};

}  // namespace zrstore

#endif  // ZRSTORE_FIXTURE_MODEL_H
