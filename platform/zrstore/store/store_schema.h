// The table layouts of the two kinds of file of an installation.
//
// The installation file holds the database sets, their user databases (the master of each set included),
// users, groups, memberships, subscriptions and replicas. Each user database is a file of its own beside it,
// holding its schema (record types and families, states, fields, actions, forms, hooks, dynamic lists,
// packages) and its data (records, field values, history, attachments, workspace items, operation log).
#ifndef ZRSTORE_STORE_SCHEMA_H
#define ZRSTORE_STORE_SCHEMA_H

namespace zrstore {

constexpr const char* kInstallationFileName = "installation.zrdb";
constexpr const char* kInstallationFormat = "zrstore-installation";
constexpr const char* kUserDbFormat = "zrstore-userdb";
constexpr int kFormatVersion = 3;
// The name of the master database of every database set.
constexpr const char16_t* kMasterDbName = u"MASTR";

extern const char* const kInstallationSchema;
extern const char* const kUserDbSchema;

}  // namespace zrstore

#endif  // ZRSTORE_STORE_SCHEMA_H
