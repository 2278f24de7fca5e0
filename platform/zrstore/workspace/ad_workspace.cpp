/*
 * Reads and changes the tree of workspace items held in the bucket table of a session's user
 * database. Calls enter through ad_read_entry for reads and ad_entry for changes, then take the
 * session's state or database from session_. Rows become AdBucket snapshots in bucket_from, so a
 * handle keeps the values it was read with while later lookups see the current rows. What a lookup
 * may show rests on visible_to, which climbs to the top folder; creating and deleting ordinary
 * items rests on check_writable for the folder above. Public methods call one another, so the
 * entry wrappers nest.
 */
#include "platform/zrstore/workspace/ad_workspace.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/workspace/ad_folder.h"
#include "platform/zrstore/workspace/preference_buckets.h"
#include "platform/zrstore/zr_types.h"

using zrstore::ad_entry;
using zrstore::ad_read_entry;
using zrstore::StoreStmt;

// The workspace of a session is made here, beside the class, so that the session needs nothing of it.
AdWorkspaceMgrPtr AdSession::GetWorkspaceMgr() const {
  return ad_read_entry([&] {
    const zrstore::SessionState& s = zrstore::logged_on_state(*this);
    if (!s.userdb)
      throw PaMsgException(zr_msg::kInvalidArgument, u"An administration session has no workspace.");
    // In a const method shared_from_this gives a pointer to a const session, while the manager
    // keeps a plain AdSessionPtr, hence the cast. The session must already be owned by a
    // shared_ptr. The manager shares that ownership, so it keeps the session alive; it has no
    // other state, and a new one can be made on each call.
    return std::make_shared<AdWorkspaceMgr>(std::const_pointer_cast<AdSession>(shared_from_this()));
  });
}

// Holds one row as it was read. The record type is a borrowed pointer that the bucket does not
// free, while the session is shared and stays alive as long as the bucket does.
AdBucket::AdBucket(AdSessionPtr session, int dbid, std::u16string name, unsigned type, int folder_type,
                   int parent, int owner, const AdEntityDef* entity_def, std::vector<unsigned char> content,
                   std::vector<std::pair<int, int>> permissions)
    : session_(std::move(session)),
      dbid_(dbid),
      name_(std::move(name)),
      type_(type),
      folder_type_(folder_type),
      parent_(parent),
      owner_(owner),
      entity_def_(entity_def),
      content_(std::move(content)),
      permissions_(std::move(permissions)) {}

namespace {

// Whether the item lies below the public folder or below the user's own personal folder.
bool visible_to(zrstore::UserDatabase& u, const zrstore::SessionState& state, long long dbid) {
  // Climbs from the item to the row without a parent and judges by that row alone, because the
  // folder type and owner that count are those of the top folder. The depth limit ends the
  // recursion if parent links form a loop; such a chain has no top row, so the item counts as not
  // visible.
  StoreStmt s(u.db(),
              "WITH RECURSIVE up(id, parent_id, folder_type, owner, depth) AS ("
              " SELECT id, parent_id, folder_type, coalesce(owner_user_id, 0), 0 FROM bucket WHERE id = ?1"
              " UNION ALL"
              " SELECT b.id, b.parent_id, b.folder_type, coalesce(b.owner_user_id, 0), up.depth + 1"
              " FROM bucket b JOIN up ON b.id = up.parent_id WHERE up.depth < 256)"
              " SELECT folder_type, owner FROM up WHERE parent_id IS NULL");
  s.bind(1, dbid);
  // No row means that the id is unknown or that its chain has no top within the limit.
  if (!s.step()) return false;
  int folder_type = s.int32(0);
  long long owner = s.int64(1);
  if (folder_type == zr_folder_type::kPublic) return true;
  // The owner is compared with the session's user and no privilege is asked for, so an
  // administrator does not see another user's personal tree either.
  return folder_type == zr_folder_type::kPersonal && owner == state.user.id;
}

// The column order is a contract with bucket_from, which reads by index: 0 is the id and 7 the
// content. The text ends in a space so that a WHERE clause can be joined to it as a string
// literal. Null parent, owner and record type come out as 0.
#define ZRSTORE_BUCKET_COLUMNS                                                                      \
  "SELECT id, name, bucket_type, folder_type, coalesce(parent_id, 0), coalesce(owner_user_id, 0), " \
  "coalesce(entity_def_id, 0), content FROM bucket "

// The statement must stand on a row selected with ZRSTORE_BUCKET_COLUMNS. It is neither stepped
// nor reset here, so callers can go on looping over it.
AdBucketPtr bucket_from(const AdSessionPtr& session, zrstore::UserDatabase& u, const StoreStmt& s) {
  std::vector<std::pair<int, int>> permissions;
  StoreStmt p(u.db(),
              "SELECT group_id, permission FROM bucket_permission WHERE bucket_id = ?1 ORDER BY group_id");
  p.bind(1, s.int64(0));
  while (p.step()) permissions.emplace_back(p.int32(0), p.int32(1));
  // Column 6 is 0 when the row names no record type, and the bucket then carries a null
  // definition.
  return std::make_shared<AdBucket>(
      session, s.int32(0), s.text(1), static_cast<unsigned>(s.int64(2)), s.int32(3), s.int32(4), s.int32(5),
      s.int64(6) ? u.entity_def_by_id(s.int64(6)) : nullptr, s.blob(7), std::move(permissions));
}

// Gives null both for an unknown id and for an item the user may not see, so callers cannot tell
// the two apart. The type is not filtered here: an item marked deleted is still found by its id,
// though GetChildren and LookupChild leave it out.
AdBucketPtr lookup(const AdSessionPtr& session, int dbid) {
  zrstore::SessionState& state = zrstore::logged_on_state(session);
  zrstore::UserDatabase& u = zrstore::session_userdb(session);
  StoreStmt s(u.db(), ZRSTORE_BUCKET_COLUMNS "WHERE id = ?1");
  s.bind(1, dbid);
  if (!s.step() || !visible_to(u, state, dbid)) return nullptr;
  return bucket_from(session, u, s);
}

}  // namespace

AdBucketPtr AdWorkspaceMgr::GetBucket(int dbid) const {
  return ad_read_entry([&] {
    AdBucketPtr bucket = lookup(session_, dbid);
    if (!bucket)
      throw PaMsgException(zr_msg::kNotFound,
                           u"No workspace item has the database id " + zrstore::decimal(dbid) + u".");
    return bucket;
  });
}

AdBucketPtr AdWorkspaceMgr::LookupBucket(int dbid) const {
  return ad_read_entry([&] { return lookup(session_, dbid); });
}

// A null folder is an error, but a folder the user may not see gives an empty list. One visibility
// check is enough for the whole list, as the children share the folder's top. Items with equal
// positions are ordered by id.
std::vector<AdBucketPtr> AdWorkspaceMgr::GetChildren(const AdBucketPtr& folder) const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    if (!folder) throw PaMsgException(zr_msg::kInvalidArgument, u"No workspace folder was given.");
    std::vector<AdBucketPtr> out;
    if (!visible_to(u, state, folder->GetDbId())) return out;
    StoreStmt s(u.db(),
                ZRSTORE_BUCKET_COLUMNS "WHERE parent_id = ?1 AND bucket_type != ?2 ORDER BY position, id");
    s.bind(1, folder->GetDbId()).bind(2, static_cast<long long>(zr_bucket_type::kDeleted));
    while (s.step()) out.push_back(bucket_from(session_, u, s));
    return out;
  });
}

// Unlike GetChildren, a null folder gives an empty handle here instead of a failure, which lets
// callers chain lookups without testing each step.
AdBucketPtr AdWorkspaceMgr::LookupChild(const AdBucketPtr& folder, const std::u16string& name) const {
  return ad_read_entry([&]() -> AdBucketPtr {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    if (!folder || !visible_to(u, state, folder->GetDbId())) return nullptr;
    StoreStmt s(u.db(), ZRSTORE_BUCKET_COLUMNS "WHERE parent_id = ?1 AND name = ?2 AND bucket_type != ?3");
    s.bind(1, folder->GetDbId()).bind(2, name).bind(3, static_cast<long long>(zr_bucket_type::kDeleted));
    if (!s.step()) return nullptr;
    return bucket_from(session_, u, s);
  });
}

// Takes one name per round and steps down with LookupChild, so each step repeats the visibility
// check. A missing name makes current null and ends the loop. An empty path gives back the folder
// itself.
AdBucketPtr AdWorkspaceMgr::LookupBucketByPath(const AdBucketPtr& folder, const std::u16string& path) const {
  return ad_read_entry([&]() -> AdBucketPtr {
    AdBucketPtr current = folder;
    size_t pos = 0;
    while (current && pos <= path.size()) {
      size_t end = path.find(u'/', pos);
      if (end == std::u16string::npos) end = path.size();
      std::u16string name = path.substr(pos, end - pos);
      pos = end + 1;
      // Empty names between slashes are skipped. For "/Reports" the first round has pos 0 and end
      // 0, so pos moves to 1 and the next name is "Reports". For "Reports/" the second round
      // starts at pos 8, which equals the length, finds an empty name and stops with the Reports
      // folder.
      if (name.empty()) {
        if (end == path.size()) break;
        continue;
      }
      current = LookupChild(current, name);
    }
    return current;
  });
}

// An unknown folder type throws, whereas a known type without a stored folder gives an empty
// handle. Callers therefore have to test the result, above all for users without a personal
// folder.
AdBucketPtr GetTopWorkspaceFolder(const AdSessionPtr& session, int folder_type, int mode) {
  return ad_read_entry([&]() -> AdBucketPtr {
    zrstore::SessionState& state = zrstore::logged_on_state(session);
    zrstore::UserDatabase& u = zrstore::session_userdb(session);
    if (folder_type != zr_folder_type::kPublic && folder_type != zr_folder_type::kPersonal)
      throw PaMsgException(zr_msg::kInvalidArgument,
                           u"Unknown top workspace folder type " + zrstore::decimal(folder_type) + u".");
    // Type 1 is the public folder, which has no owner to match, so the owner test applies to
    // personal folders alone.
    StoreStmt s(u.db(), ZRSTORE_BUCKET_COLUMNS
                "WHERE parent_id IS NULL AND folder_type = ?1 AND "
                "(?1 = 1 OR owner_user_id = ?2)");
    s.bind(1, folder_type).bind(2, state.user.id);
    if (!s.step()) return nullptr;
    AdBucketPtr top = bucket_from(session, u, s);
    // Opened for administration, the public folder is refused only to those who may not even read it, so
    // that every reader can name public queries by path.
    if (folder_type == zr_folder_type::kPublic && mode == 1 &&
        !state.has_privilege(zr_privilege::kPublicFolderAdmin) &&
        !AdFolder::LookupFolderFromBucket(top)->IsReadable())
      throw PaMsgException(zr_msg::kPermDeniedPublicFolderAdmin,
                           u"The user " + state.user.login + u" may not read the public folder.");
    return top;
  });
}

// Uses the same row choice as GetTopWorkspaceFolder but makes no test of rights. When no such
// folder is stored, a fixed name is given back, so a name does not prove that the folder exists.
std::u16string AdWorkspaceMgr::FolderTypeToTopName(int folder_type) const {
  return ad_read_entry([&]() -> std::u16string {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    if (folder_type != zr_folder_type::kPublic && folder_type != zr_folder_type::kPersonal)
      throw PaMsgException(zr_msg::kInvalidArgument,
                           u"Unknown top workspace folder type " + zrstore::decimal(folder_type) + u".");
    StoreStmt s(u.db(),
                "SELECT name FROM bucket WHERE parent_id IS NULL AND folder_type = ?1 AND "
                "(?1 = 1 OR owner_user_id = ?2)");
    s.bind(1, folder_type).bind(2, state.user.id);
    if (s.step()) return s.text(0);
    return folder_type == zr_folder_type::kPublic ? u"Public Queries" : u"Personal Queries";
  });
}

std::u16string AdBucket::GetMasterReplicaName() const {
  return ad_read_entry([&]() -> std::u16string {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    return state.replicas.empty() ? std::u16string() : state.replicas.front().GetName();
  });
}

// Start-up rows are kept per user, so the answer concerns the session's user and says nothing
// about others. A null bucket counts as not being the start-up query.
int AdBucketMgr::IsQueryStartUp(const AdBucketPtr& bucket) const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    if (!bucket) return 0;
    StoreStmt s(zrstore::session_userdb(session_).db(),
                "SELECT 1 FROM startup_query WHERE user_id = ?1 AND bucket_id = ?2");
    s.bind(1, state.user.id).bind(2, bucket->GetDbId());
    return s.step() ? 1 : 0;
  });
}

namespace {

// Folders nest at most this deep; longer parent chains are taken as ending there.
constexpr int kMaxDepth = 256;

// Refuses a change below a folder the user may not write.
void check_writable(const AdBucketPtr& folder) {
  // The type test comes before LookupFolderFromBucket so that only real folders are asked for
  // their rights. The mask lets other type bits stand beside the folder bit.
  if (!folder || (folder->GetType() & zr_bucket_type::kFolder) == 0)
    throw PaMsgException(zr_msg::kInvalidArgument, u"No workspace folder was given.");
  if (!AdFolder::LookupFolderFromBucket(folder)->IsWritable())
    throw PaMsgException(zr_msg::kMissingPrivileges,
                         u"The user may not change the workspace folder " + folder->GetName() + u".");
}

// Null stands for a top folder, whose parent id is 0, and also for a parent that LookupBucket does
// not find.
AdBucketPtr parent_of(const AdBucketPtr& bucket) {
  if (bucket->GetParentDbId() == 0) return nullptr;
  return AdWorkspaceMgr(bucket->GetSession()).LookupBucket(bucket->GetParentDbId());
}

// Stores the row and reads it back through GetBucket, so the caller gets the stored state with its
// new id. The rights are checked before the name, so a folder that may not be written fails as
// such even when the name is bad too. There is no test here for a name already in use.
AdBucketPtr insert_bucket(const AdSessionPtr& session, const std::u16string& name, unsigned type,
                          const AdBucketPtr& parent, const AdEntityDef* entity_def,
                          const std::vector<unsigned char>& content) {
  zrstore::UserDatabase& u = zrstore::session_userdb(session);
  check_writable(parent);
  if (name.empty() || name.find(u'/') != std::u16string::npos)
    throw PaMsgException(zr_msg::kInvalidArgument, u"A workspace item needs a name without \"/\".");
  long long position = 0;
  {
    // The new item goes last: with positions 0, 1 and 4 it gets 5. In an empty folder max is null,
    // and coalesce turns that into 0. Items marked deleted count as well, since the query does not
    // leave them out.
    StoreStmt s(u.db(), "SELECT coalesce(max(position) + 1, 0) FROM bucket WHERE parent_id = ?1");
    s.bind(1, parent->GetDbId());
    if (s.step()) position = s.int64(0);
  }
  StoreStmt s(
      u.db(),
      "INSERT INTO bucket(parent_id, name, bucket_type, folder_type, entity_def_id, content, position) "
      "VALUES(?1, ?2, ?3, 0, ?4, ?5, ?6) RETURNING id");
  s.bind(1, parent->GetDbId()).bind(2, name).bind(3, static_cast<long long>(type));
  s.bind_id_or_null(4, entity_def ? entity_def->GetDbId() : 0);
  // A folder has no content, so bytes passed for one are dropped and null is stored. Any other
  // type gets a blob, which may be empty.
  if (type & zr_bucket_type::kFolder) {
    s.bind_null(5);
  } else {
    s.bind_blob(5, content);
  }
  s.bind(6, position);
  if (!s.step()) throw zrstore::StoreError("the new workspace item got no id");
  const int id = s.int32(0);
  // Ends the insert, which is still standing on its returned row, before the same database is read
  // again.
  s.reset();
  return AdWorkspaceMgr(session).GetBucket(id);
}

// Adds an item ahead of everything below it. DeleteBucket relies on this order and walks the list
// backwards. Items marked deleted are collected too, so they go with their folder.
void collect_subtree(zrstore::UserDatabase& u, long long id, int depth, std::vector<long long>& out) {
  out.push_back(id);
  if (depth >= kMaxDepth) return;
  // The ids are gathered first and the statement is closed before the recursion, so that deep
  // trees do not hold one open statement per level.
  std::vector<long long> children;
  {
    StoreStmt s(u.db(), "SELECT id FROM bucket WHERE parent_id = ?1");
    s.bind(1, id);
    while (s.step()) children.push_back(s.int64(0));
  }
  for (long long child : children) collect_subtree(u, child, depth + 1, out);
}

}  // namespace

// Asks the store for the owner of the top folder instead of using owner_, which is 0 for an item
// further down. The answer is 0 in the public tree and also when the item's row is gone.
int AdBucket::GetUserId() const {
  return ad_read_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    StoreStmt s(u.db(),
                "WITH RECURSIVE up(id, parent_id, owner, depth) AS ("
                " SELECT id, parent_id, coalesce(owner_user_id, 0), 0 FROM bucket WHERE id = ?1"
                " UNION ALL"
                " SELECT b.id, b.parent_id, coalesce(b.owner_user_id, 0), up.depth + 1"
                " FROM bucket b JOIN up ON b.id = up.parent_id WHERE up.depth < 256)"
                " SELECT owner FROM up WHERE parent_id IS NULL");
    s.bind(1, dbid_);
    return s.step() ? s.int32(0) : 0;
  });
}

// Writes the content and record type this handle holds in memory; name, parent and position stay
// as stored. As the handle is a snapshot, its content replaces whatever was stored since it was
// read.
void AdBucket::Update() {
  ad_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    AdBucketPtr parent = parent_ ? AdWorkspaceMgr(session_).LookupBucket(parent_) : nullptr;
    if (parent) check_writable(parent);
    StoreStmt s(u.db(), "UPDATE bucket SET content = ?2, entity_def_id = ?3 WHERE id = ?1");
    s.bind(1, dbid_);
    if (type_ & zr_bucket_type::kFolder) {
      s.bind_null(2);
    } else {
      s.bind_blob(2, content_);
    }
    s.bind_id_or_null(3, entity_def_ ? entity_def_->GetDbId() : 0);
    s.run();
  });
}

AdBucketPtr AdWorkspaceMgr::BuildBucket(int, const std::u16string& name, unsigned type, int,
                                        const AdBucketPtr& parent, const AdEntityDef* entity_def,
                                        const unsigned char* content, int length) const {
  return ad_entry([&] {
    std::vector<unsigned char> bytes;
    // Null content or a length of 0 or less gives an empty vector, so callers can pass nullptr and
    // 0 for folders.
    if (content != nullptr && length > 0) bytes.assign(content, content + length);
    return insert_bucket(session_, name, type, parent, entity_def, bytes);
  });
}

std::vector<int> AdWorkspaceMgr::LookupBucketIds(int, const AdBucketPtr& folder, unsigned mask,
                                                 const AdEntityDef* entity_def, int) const {
  return ad_read_entry([&] {
    std::vector<int> ids;
    for (const AdBucketPtr& child : GetChildren(folder)) {
      // Record types are compared by address, so the caller must pass a definition taken from the
      // same user database. A mask of 0 matches nothing.
      if ((child->GetType() & mask) != 0 && (entity_def == nullptr || child->GetEntityDef() == entity_def))
        ids.push_back(child->GetDbId());
    }
    return ids;
  });
}

// Works on the bare id without looking up the item, so an unknown id answers 0.
int AdBucketMgr::IsQueryStartUp(int dbid) const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    StoreStmt s(zrstore::session_userdb(session_).db(),
                "SELECT 1 FROM startup_query WHERE user_id = ?1 AND bucket_id = ?2");
    s.bind(1, state.user.id).bind(2, dbid);
    return s.step() ? 1 : 0;
  });
}

void AdBucketMgr::SetStartUpBit(int dbid) {
  ad_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    // GetBucket throws for an item the user may not see, so a start-up row is not made for one.
    // The type test below admits charts as well as queries.
    AdBucketPtr bucket = AdWorkspaceMgr(session_).GetBucket(dbid);
    if ((bucket->GetType() & (zr_bucket_type::kQuery | zr_bucket_type::kChart)) == 0)
      throw PaMsgException(zr_msg::kInvalidArgument, u"Only a query can be the start-up query.");
    // The conflict on user_id keeps one row per user. If item 5 is set and then item 9, the row is
    // changed to 9, and clearing 5 afterwards removes nothing.
    StoreStmt s(zrstore::session_userdb(session_).db(),
                "INSERT INTO startup_query(user_id, bucket_id) VALUES(?1, ?2) "
                "ON CONFLICT(user_id) DO UPDATE SET bucket_id = excluded.bucket_id");
    s.bind(1, state.user.id).bind(2, dbid).run();
  });
}

// Matches both user and item, so clearing an item that is not the start-up query changes nothing
// and is no error.
void AdBucketMgr::ClearStartUpBit(int dbid) {
  ad_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    StoreStmt s(zrstore::session_userdb(session_).db(),
                "DELETE FROM startup_query WHERE user_id = ?1 AND bucket_id = ?2");
    s.bind(1, state.user.id).bind(2, dbid).run();
  });
}

AdBucketPtr AdBucketMgr::GetBucketByName(const AdBucketPtr& parent, const std::u16string& name, int,
                                         unsigned mask, const AdEntityDef*) const {
  return ad_read_entry([&]() -> AdBucketPtr {
    // The name is looked up first and the type tested afterwards, so an item of the right name but
    // the wrong type gives null. A null parent does too.
    AdBucketPtr found = AdWorkspaceMgr(session_).LookupChild(parent, name);
    return found && (found->GetType() & mask) != 0 ? found : nullptr;
  });
}

void AdBucketMgr::DeleteBucket(const AdBucketPtr& bucket) {
  ad_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    if (!bucket) throw PaMsgException(zr_msg::kInvalidArgument, u"No workspace item was given.");
    // Preferences are handled before the parent is looked up, so the folder checks below do not
    // apply to them.
    if (bucket->GetType() == zr_bucket_type::kPreference) {
      zrstore::delete_preference(session_, *bucket);
      return;
    }
    AdBucketPtr parent = parent_of(bucket);
    if (!parent) throw PaMsgException(zr_msg::kInvalidArgument, u"A top workspace folder cannot be deleted.");
    check_writable(parent);
    std::vector<long long> ids;
    collect_subtree(u, bucket->GetDbId(), 0, ids);
    zrstore::StoreDb::Transaction transaction(u.db());
    // Children first, so that no row is left pointing at a deleted parent.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
      // Rows that refer to the item go before the item itself. The start-up delete names no user,
      // so the item is dropped as start-up query for all users.
      for (const char* sql :
           {"DELETE FROM bucket_permission WHERE bucket_id = ?1",
            "DELETE FROM startup_query WHERE bucket_id = ?1", "DELETE FROM bucket WHERE id = ?1"}) {
        StoreStmt s(u.db(), sql);
        s.bind(1, *id).run();
      }
    }
    // Committed after the last id, so that the whole subtree goes in one transaction.
    transaction.commit();
  });
}
