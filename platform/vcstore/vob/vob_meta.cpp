/*
 * Writes a repository's rows about itself into its metadata database. make_vob_objects adds the
 * repository object and its first replica when the repository is new, and add_vob_replica adds
 * further ones later. Each runs in one transaction, so an object row and its replica row appear
 * together.
 */
#include "platform/vcstore/vob/vob_meta.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_model.h"

namespace vcstore {

void make_vob_objects(const VobRecord& record, const std::string& leaf) {
  SqliteDb& db = vob_meta_db(record.storage);
  SqliteDb::Transaction t(db);
  SqliteStmt vob(
      db.handle(),
      "INSERT INTO object (oid, mtype, name, owner, grp, mode, wk) VALUES (?1, 1, ?2, ?3, ?4, ?5, 1)");
  vob.bind_utf8(1, record.family_uuid).bind_utf8(2, leaf).bind_utf8(3, record.owner);
  vob.bind_utf8(4, record.group).bind(5, record.mode).run();
  // The event needs the id of the object just inserted, so it comes before the replica's insert,
  // which changes last_insert_id.
  add_event(record, db.last_insert_id(), kEventCreate, record.comment);
  SqliteStmt replica(db.handle(),
                     "INSERT INTO object (oid, mtype, name, owner, grp, mode, wk) "
                     "VALUES (?1, 24, 'original', ?2, ?3, ?4, 21)");
  replica.bind_utf8(1, record.replica_uuid).bind_utf8(2, record.owner).bind_utf8(3, record.group);
  replica.bind(4, record.mode).run();
  SqliteStmt row(db.handle(), "INSERT INTO replica (dbid, uuid, name, host) VALUES (?1, ?2, 'original', ?3)");
  row.bind(1, db.last_insert_id()).bind_utf8(2, record.replica_uuid).bind_utf8(3, record.host).run();
  t.commit();
}

std::string add_vob_replica(const VobRecord& record, const std::string& name, const std::string& host,
                            bool deleted) {
  SqliteDb& db = vob_meta_db(record.storage);
  SqliteDb::Transaction t(db);
  // The name of a deleted replica counts as taken too, since the query does not look at `deleted`.
  SqliteStmt taken(db.handle(), "SELECT 1 FROM replica WHERE name = ?1");
  taken.bind_utf8(1, name);
  if (taken.step()) throw VcsError(TBS_ST_INVALID, "replica name taken");
  std::string uuid = new_uuid_text();
  // No well-known number is set, so 21 stays with the first replica, which check_changeable takes
  // as the local one.
  SqliteStmt object(
      db.handle(), "INSERT INTO object (oid, mtype, name, owner, grp, mode) VALUES (?1, 24, ?2, ?3, ?4, ?5)");
  object.bind_utf8(1, uuid).bind_utf8(2, name).bind_utf8(3, record.owner).bind_utf8(4, record.group);
  object.bind(5, record.mode).run();
  SqliteStmt row(db.handle(),
                 "INSERT INTO replica (dbid, uuid, name, host, deleted) VALUES (?1, ?2, ?3, ?4, ?5)");
  row.bind(1, db.last_insert_id()).bind_utf8(2, uuid).bind_utf8(3, name).bind_utf8(4, host);
  row.bind(5, deleted ? 1 : 0).run();
  t.commit();
  return uuid;
}

}  // namespace vcstore
