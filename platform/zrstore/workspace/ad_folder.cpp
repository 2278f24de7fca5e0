/*
 * Works out and edits the group permissions of workspace folders. Reading starts in own_entries,
 * which lays the session's pending changes over the stored bucket_permission rows; applied_entries
 * climbs the parents to the first folder that has entries, and best_of picks the strongest one for
 * a list of groups. Edits collect in the session's pending_folder_permissions, keyed by folder id,
 * so every AdFolder on the same folder and session sees them at once. They last until
 * CommitPermissions writes them in one transaction or RevertPermissions drops them.
 * AdAccessControlMgr turns names into ids and builds the entry sets that SetPermissions takes.
 */
#include "platform/zrstore/workspace/ad_folder.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <map>

using zrstore::ad_entry;
using zrstore::ad_read_entry;
using zrstore::StoreStmt;

namespace {

// Folders nest at most this deep; a longer chain of parents is taken as the top.
constexpr int kMaxDepth = 256;

zrstore::SessionState& folder_state(const AdBucketPtr& bucket) {
  return zrstore::logged_on_state(bucket->GetSession());
}

// How much a kind allows, for choosing the best of several: no-access < read-limited < read-only <
// read-write < change.
int rank_of(int kind) {
  // Kinds must be compared by this rank, not by their numbers: read-only is 2 and read-write is 3,
  // which leaves no room in 1..5 for both weaker kinds below them. An unknown number ranks 0,
  // below every real kind, and valid_kind relies on that.
  switch (kind) {
    case zr_permission::kNoAccess: return 1;
    case zr_permission::kReadLimited: return 2;
    case zr_permission::kReadOnly: return 3;
    case zr_permission::kReadWrite: return 4;
    case zr_permission::kChange: return 5;
    default: return 0;
  }
}

// The removal mark 0 has no rank, so it is not a valid kind. Callers of SetPermission and
// SetPermissions therefore cannot pass it in, and a 0 in the pending map can only mean a removal.
bool valid_kind(int kind) { return rank_of(kind) != 0; }

// A kind removed in the session (pending changes map a group to it).
constexpr int kRemoved = 0;

// The folder's own entries: stored, with the session's changes applied; group -> kind.
std::map<int, int> own_entries(const AdSessionPtr& session, long long folder_id) {
  // The map keeps one kind per group and sorts by group id. Each list built from it inherits that
  // order, which also decides ties in best_of.
  zrstore::SessionState& state = zrstore::logged_on_state(session);
  std::map<int, int> by_group;
  StoreStmt s(zrstore::session_userdb(session).db(),
              "SELECT group_id, permission FROM bucket_permission WHERE bucket_id = ?1");
  s.bind(1, folder_id);
  while (s.step()) by_group[s.int32(0)] = s.int32(1);
  // Pending changes are a difference, not a full list: a group without a pending value keeps its
  // stored kind. Stored {1: 2, 2: 3} with pending {1: 0} gives {2: 3}. If the last entry goes this
  // way the result is empty, and the folder inherits again.
  auto changed = state.pending_folder_permissions.find(folder_id);
  if (changed != state.pending_folder_permissions.end()) {
    for (const auto& entry : changed->second) {
      if (entry.second == kRemoved) {
        by_group.erase(entry.first);
      } else {
        by_group[entry.first] = entry.second;
      }
    }
  }
  return by_group;
}

// Gives 0 both for a top folder, whose parent is null, and for an id with no row. The loops that
// climb the tree take 0 as their end.
long long parent_of(const AdSessionPtr& session, long long folder_id) {
  StoreStmt s(zrstore::session_userdb(session).db(),
              "SELECT coalesce(parent_id, 0) FROM bucket WHERE id = ?1");
  s.bind(1, folder_id);
  return s.step() ? s.int64(0) : 0;
}

// Each call makes new entry objects. A caller who changes one with SetKind changes only that copy;
// the folder follows when the set is passed to SetPermissions. The folder id given here becomes
// the entry's object id and tells where the entry is defined.
std::vector<AdPermissionPtr> as_entries(const AdSessionPtr& session, const std::map<int, int>& by_group,
                                        long long folder_id) {
  std::vector<AdPermissionPtr> out;
  for (const auto& entry : by_group)
    out.push_back(
        std::make_shared<AdPermission>(session, entry.first, entry.second, static_cast<int>(folder_id)));
  return out;
}

// The entries of the nearest folder, from this one up, that defines any.
std::vector<AdPermissionPtr> applied_entries(const AdSessionPtr& session, long long folder_id) {
  // The depth limit also ends the walk if the parent links ever form a loop.
  for (int depth = 0; folder_id != 0 && depth < kMaxDepth; ++depth) {
    std::map<int, int> own = own_entries(session, folder_id);
    // The first folder with entries supplies the whole list; lists of different levels are not
    // merged. A sub-folder that names only Engineers thus hides a Managers entry of the folder
    // above. The entries carry the id of the folder where they were found, not of the one asked
    // about.
    if (!own.empty()) return as_entries(session, own, folder_id);
    folder_id = parent_of(session, folder_id);
  }
  return {};
}

// The folder type of the top folder above (or at) the folder.
int top_folder_type(const AdSessionPtr& session, long long folder_id) {
  for (int depth = 0; folder_id != 0 && depth < kMaxDepth; ++depth) {
    const long long parent = parent_of(session, folder_id);
    // Only a folder without a parent answers with its type. When the chain is longer than
    // kMaxDepth, or the row is gone, the result is 0.
    if (parent == 0) {
      StoreStmt s(zrstore::session_userdb(session).db(), "SELECT folder_type FROM bucket WHERE id = ?1");
      s.bind(1, folder_id);
      return s.step() ? s.int32(0) : 0;
    }
    folder_id = parent;
  }
  return 0;
}

std::vector<long long> active_groups_of_user(zrstore::SessionState& state, long long user_id) {
  std::vector<long long> ids;
  // For the session's own user the groups already held in the session state are used; the
  // installation is asked only about other users.
  if (user_id == state.user.id) return state.group_ids;
  for (const zrstore::GroupRow& group : state.installation->groups_of_user(user_id)) ids.push_back(group.id);
  return ids;
}

// The best entry of `entries` among those of the groups; null when none.
AdPermissionPtr best_of(const std::vector<AdPermissionPtr>& entries, const std::vector<long long>& groups) {
  AdPermissionPtr best;
  for (const AdPermissionPtr& entry : entries) {
    bool member = false;
    for (long long group : groups) member = member || group == entry->GetGroupId();
    // The comparison is strict, so of two equally strong entries the first stays, which in an
    // applied list is the one with the lower group id. With Engineers read-only (rank 3) and
    // Managers read-write (rank 4), a member of both gets the Managers entry. No-access does not
    // veto: any stronger entry of another group wins over it.
    if (member && (!best || rank_of(entry->GetKind()) > rank_of(best->GetKind()))) best = entry;
  }
  return best;
}

std::vector<AdPermissionPtr> entries_of_groups(const std::vector<AdPermissionPtr>& entries,
                                               const std::vector<long long>& groups) {
  std::vector<AdPermissionPtr> out;
  for (const AdPermissionPtr& entry : entries) {
    for (long long group : groups) {
      if (group == entry->GetGroupId()) {
        out.push_back(entry);
        // Stops at the first match, so an entry is added once even if the group list repeats an
        // id.
        break;
      }
    }
  }
  return out;
}

// The folder and the folders below it, in tree order (pre-order, children in folder order).
void subtree_folders(const AdSessionPtr& session, long long folder_id, int depth,
                     std::vector<long long>& out) {
  // Bounds the recursion, and with it a loop in the parent links.
  if (depth >= kMaxDepth) return;
  out.push_back(folder_id);
  // The child ids are collected first and the statement goes out of scope before the recursion, so
  // that a deep tree does not keep one open query per level.
  std::vector<long long> children;
  {
    StoreStmt s(
        zrstore::session_userdb(session).db(),
        "SELECT id FROM bucket WHERE parent_id = ?1 AND (bucket_type & ?2) != 0 AND bucket_type != ?3 "
        "ORDER BY position, id");
    s.bind(1, folder_id)
        .bind(2, static_cast<long long>(zr_bucket_type::kFolder))
        .bind(3, static_cast<long long>(zr_bucket_type::kDeleted));
    while (s.step()) children.push_back(s.int64(0));
  }
  for (long long child : children) subtree_folders(session, child, depth + 1, out);
}

AdPermissionSetPtr discover(const AdBucketPtr& bucket, const std::vector<long long>& groups) {
  const AdSessionPtr& session = bucket->GetSession();
  std::vector<long long> folders;
  subtree_folders(session, bucket->GetDbId(), 0, folders);
  std::vector<AdPermissionPtr> out;
  for (long long folder : folders) {
    // Uses the own entries of each folder rather than the applied ones, so an inherited entry
    // shows up once, at the folder that defines it, and not again for each folder below.
    // Uncommitted changes of the session count too.
    for (const AdPermissionPtr& entry :
         entries_of_groups(as_entries(session, own_entries(session, folder), folder), groups))
      out.push_back(entry);
  }
  return std::make_shared<AdPermissionSet>(std::move(out));
}

// Whether the session's user may do what `min_rank` allows on the folder.
bool allows(const AdBucketPtr& bucket, int min_rank) {
  const AdSessionPtr& session = bucket->GetSession();
  zrstore::SessionState& state = zrstore::logged_on_state(session);
  // The switch and the administrator right come first because they make the entries irrelevant,
  // and they spare the walk up the tree.
  if (!session->IsWorkspaceFolderSecurityEnabled() || state.has_privilege(zr_privilege::kSecurityAdmin))
    return true;
  std::vector<AdPermissionPtr> applied = applied_entries(session, bucket->GetDbId());
  // Nothing defined anywhere up the chain means no restriction. This must stay apart from the case
  // below, where a list exists but names none of the user's groups: there best is null and access
  // is refused.
  if (applied.empty()) return true;
  AdPermissionPtr best = best_of(applied, state.group_ids);
  // A read-only entry has rank 3: it passes IsReadable, which asks for rank 2, and fails
  // IsWritable, which asks for rank 4.
  return best && rank_of(best->GetKind()) >= min_rank;
}

// Shared guard of SetPermissions and CommitPermissions; it throws rather than returning a result,
// so it has to run before either of them changes anything.
void check_may_change(const AdFolder& folder) {
  if (!folder.CanChangePermissions())
    throw PaMsgException(zr_msg::kMissingPrivileges,
                         u"The user may not change the permissions of this folder.");
}

}  // namespace

std::u16string AdPermission::GetGroupName(int /*name_option*/) const {
  return ad_read_entry([&]() -> std::u16string {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    // The name is looked up on each call in the session's database set, so it follows a later
    // SetGroup.
    std::optional<zrstore::GroupRow> group = state.installation->group_by_id(state.dbset.id, group_id_);
    return group ? group->name : std::u16string();
  });
}

// The pointer is borrowed from the set. It must not be deleted, nor used once the set and any
// other holder of the entry are gone.
AdPermission* AdPermissionSet::GetItem(int index) const {
  if (index < 0 || index >= GetLength()) return nullptr;
  return permissions_[static_cast<size_t>(index)].get();
}

std::vector<std::pair<int, int>> AdPermissionSet::GetPermissions() const {
  std::vector<std::pair<int, int>> out;
  for (const AdPermissionPtr& p : permissions_) out.emplace_back(p->GetGroupId(), p->GetKind());
  return out;
}

AdFolderPtr AdFolder::LookupFolderFromBucket(const AdBucketPtr& bucket) {
  return ad_read_entry([&] {
    if (!bucket || (bucket->GetType() & zr_bucket_type::kFolder) == 0)
      throw PaMsgException(zr_msg::kInvalidArgument, u"The workspace item is not a folder.");
    // The state is not used; the call is made for its check that the session is logged on.
    zrstore::logged_on_state(bucket->GetSession());
    return std::make_shared<AdFolder>(bucket);
  });
}

int AdFolder::GetDbId() const { return bucket_->GetDbId(); }

void AdFolder::GetChildBucketIds(std::vector<unsigned>& ids, unsigned mask) const {
  ad_read_entry([&] {
    for (const AdBucketPtr& child : AdWorkspaceMgr(bucket_->GetSession()).GetChildren(bucket_)) {
      // Any shared bit is enough for a match. The ids are added to what the caller's vector
      // already holds.
      if ((child->GetType() & mask) != 0) ids.push_back(static_cast<unsigned>(child->GetDbId()));
    }
  });
}

AdPermissionSetPtr AdFolder::GetPermissionSet() const {
  return ad_read_entry([&] {
    const AdSessionPtr& session = bucket_->GetSession();
    return std::make_shared<AdPermissionSet>(
        as_entries(session, own_entries(session, bucket_->GetDbId()), bucket_->GetDbId()));
  });
}

void AdFolder::SetPermission(int group_id, int kind) {
  ad_entry([&] {
    if (!valid_kind(kind)) throw PaMsgException(zr_msg::kInvalidArgument, u"Unknown folder permission.");
    // Creates the folder's pending map on first use and overwrites an earlier pending kind of the
    // same group. Other groups of the folder are left as they are, unlike in SetPermissions. The
    // right to change is checked at commit.
    folder_state(bucket_).pending_folder_permissions[bucket_->GetDbId()][group_id] = kind;
  });
}

void AdFolder::SetPermissions(const AdPermissionSetPtr& permissions) {
  ad_entry([&] {
    zrstore::SessionState& state = folder_state(bucket_);
    check_may_change(*this);
    // The whole set is checked into this local map before the session state is touched, so a bad
    // entry halfway through leaves the earlier pending changes intact. A null set counts as empty.
    // If a group occurs twice, the later entry wins.
    std::map<int, int> replacement;
    const int count = permissions ? permissions->GetLength() : 0;
    for (int i = 0; i < count; ++i) {
      const AdPermission* p = permissions->GetItem(i);
      if (!valid_kind(p->GetKind()))
        throw PaMsgException(zr_msg::kInvalidArgument, u"Unknown folder permission.");
      if (!state.installation->group_by_id(state.dbset.id, p->GetGroupId()))
        throw PaMsgException(zr_msg::kInvalidArgument, u"The database set has no such group.");
      replacement[p->GetGroupId()] = p->GetKind();
    }
    // Every stored entry the set leaves out is removed.
    std::map<int, int> pending;
    {
      StoreStmt s(zrstore::session_userdb(bucket_->GetSession()).db(),
                  "SELECT group_id FROM bucket_permission WHERE bucket_id = ?1");
      s.bind(1, bucket_->GetDbId());
      while (s.step()) pending[s.int32(0)] = kRemoved;
    }
    // The new kinds go over the removal marks. With groups 1 and 2 stored and a set of {2: 3},
    // pending starts as {1: 0, 2: 0} and ends as {1: 0, 2: 3}, which own_entries reads as {2: 3}.
    for (const auto& entry : replacement) pending[entry.first] = entry.second;
    // Assigns the map as a whole, so earlier uncommitted changes of this folder are replaced, not
    // merged. Even an empty map counts as an uncommitted change.
    state.pending_folder_permissions[bucket_->GetDbId()] = pending;
  });
}

bool AdFolder::HasUncommittedPermissions() const {
  return ad_read_entry(
      [&] { return folder_state(bucket_).pending_folder_permissions.count(bucket_->GetDbId()) != 0; });
}

void AdFolder::CommitPermissions() {
  ad_entry([&] {
    zrstore::SessionState& state = folder_state(bucket_);
    // With nothing pending the call returns before the check of rights, so it does not throw for a
    // user who may not change permissions.
    if (state.pending_folder_permissions.count(bucket_->GetDbId()) == 0) return;
    check_may_change(*this);
    const AdSessionPtr& session = bucket_->GetSession();
    // This is the complete list, unchanged stored entries included. It has to be read before the
    // DELETE below, since own_entries builds on the stored rows.
    const std::map<int, int> entries = own_entries(session, bucket_->GetDbId());
    zrstore::StoreDb& db = zrstore::session_userdb(session).db();
    // The delete and the inserts belong to one transaction, so that other readers do not find the
    // folder without entries in between, which would look like inheritance.
    zrstore::StoreDb::Transaction transaction(db);
    // On the server another process committing the folder's permissions waits for this one, and then
    // replaces what this one stored rather than mixing the two.
    if (db.is_pg())
      StoreStmt(db, "SELECT id FROM bucket WHERE id = ?1 FOR NO KEY UPDATE")
          .bind(1, bucket_->GetDbId())
          .run();
    StoreStmt clear(db, "DELETE FROM bucket_permission WHERE bucket_id = ?1");
    clear.bind(1, bucket_->GetDbId()).run();
    StoreStmt insert(db, "INSERT INTO bucket_permission(bucket_id, group_id, permission) VALUES(?1, ?2, ?3)");
    for (const auto& entry : entries) {
      // The one prepared insert serves all rows and must be reset before it takes new values.
      insert.reset();
      insert.bind(1, bucket_->GetDbId()).bind(2, entry.first).bind(3, entry.second).run();
    }
    transaction.commit();
    // Dropped only after the commit has succeeded. If a step before this throws, the session still
    // holds its changes and can commit again or revert.
    state.pending_folder_permissions.erase(bucket_->GetDbId());
  });
}

void AdFolder::RevertPermissions() {
  // Erasing an absent key does nothing, so reverting without changes is harmless.
  ad_entry([&] { folder_state(bucket_).pending_folder_permissions.erase(bucket_->GetDbId()); });
}

void AdFolder::Refresh(int /*mode*/) {
  ad_read_entry([&] { folder_state(bucket_); });
}

AdPermissionSetPtr AdFolder::GetAppliedPermissions() const {
  return ad_read_entry([&] {
    return std::make_shared<AdPermissionSet>(applied_entries(bucket_->GetSession(), bucket_->GetDbId()));
  });
}

AdPermissionSetPtr AdFolder::GetAppliedPermissionsForGroup(int group_id) const {
  return ad_read_entry([&] {
    return std::make_shared<AdPermissionSet>(
        entries_of_groups(applied_entries(bucket_->GetSession(), bucket_->GetDbId()), {group_id}));
  });
}

AdPermissionSetPtr AdFolder::GetAppliedPermissionsForUser(int user_id) const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = folder_state(bucket_);
    return std::make_shared<AdPermissionSet>(entries_of_groups(
        applied_entries(bucket_->GetSession(), bucket_->GetDbId()), active_groups_of_user(state, user_id)));
  });
}

void AdFolder::GetAllGroupPermissions(std::vector<std::u16string>& list, int /*mode*/) const {
  ad_read_entry([&] {
    // Keyed by group id, so the groups are listed in id order, not by name. For Engineers
    // read-only and Managers read-write the list receives Engineers, an empty text, 2, Managers,
    // an empty text, 3.
    std::map<int, std::u16string> kinds;
    for (const AdPermissionPtr& entry : applied_entries(bucket_->GetSession(), bucket_->GetDbId())) {
      std::u16string& text = kinds[entry->GetGroupId()];
      if (!text.empty()) text += u'\t';
      text += zrstore::decimal(entry->GetKind());
    }
    for (const auto& group : kinds) {
      // This temporary entry serves only to look up the name; its kind and folder id of 0 play no
      // part.
      list.push_back(AdPermission(bucket_->GetSession(), group.first, 0, 0).GetGroupName(3));
      list.emplace_back();
      list.push_back(group.second);
    }
  });
}

AdPermissionSetPtr AdFolder::GetPossiblePermissions() const {
  return ad_read_entry([&] {
    const AdSessionPtr& session = bucket_->GetSession();
    zrstore::SessionState& state = folder_state(bucket_);
    const long long parent = parent_of(session, bucket_->GetDbId());
    // Starts at the parent because the folder's own entries must not limit what it could be given.
    // Uncommitted changes on the folders above do count.
    const std::vector<AdPermissionPtr> above =
        parent ? applied_entries(session, parent) : std::vector<AdPermissionPtr>();
    std::vector<AdPermissionPtr> out;
    for (const zrstore::GroupRow& group : state.installation->groups(state.dbset.id)) {
      if (!group.active) continue;
      int kind = zr_permission::kChange;
      if (!above.empty()) {
        AdPermissionPtr best = best_of(above, {group.id});
        // Once the list above restricts anything, a group it does not name gets no access. Under a
        // folder with Engineers read-only and Managers read-write, any other active group is
        // offered no-access.
        kind = best ? best->GetKind() : zr_permission::kNoAccess;
      }
      out.push_back(
          std::make_shared<AdPermission>(session, static_cast<int>(group.id), kind, bucket_->GetDbId()));
    }
    return std::make_shared<AdPermissionSet>(std::move(out));
  });
}

// Looks at the entries alone, not at the security switch or administrator rights. A null result
// therefore does not mean that IsReadable is false: with no entries defined at all, this gives
// null while the folder is fully open.
AdPermissionPtr AdFolder::GetPermission() const {
  return ad_read_entry([&] {
    return best_of(applied_entries(bucket_->GetSession(), bucket_->GetDbId()),
                   folder_state(bucket_).group_ids);
  });
}

AdPermissionPtr AdFolder::GetPermissionForGroup(int group_id) const {
  return ad_read_entry(
      [&] { return best_of(applied_entries(bucket_->GetSession(), bucket_->GetDbId()), {group_id}); });
}

AdPermissionPtr AdFolder::GetPermissionForUser(int user_id) const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = folder_state(bucket_);
    return best_of(applied_entries(bucket_->GetSession(), bucket_->GetDbId()),
                   active_groups_of_user(state, user_id));
  });
}

AdPermissionSetPtr AdFolder::DiscoverPermissionsForGroup(int group_id) const {
  return ad_read_entry([&] { return discover(bucket_, {group_id}); });
}

AdPermissionSetPtr AdFolder::DiscoverPermissionsForUser(int user_id) const {
  return ad_read_entry(
      [&] { return discover(bucket_, active_groups_of_user(folder_state(bucket_), user_id)); });
}

bool AdFolder::IsReadable() const {
  return ad_read_entry([&] { return allows(bucket_, rank_of(zr_permission::kReadLimited)); });
}

bool AdFolder::IsWritable() const {
  return ad_read_entry([&] { return allows(bucket_, rank_of(zr_permission::kReadWrite)); });
}

bool AdFolder::CanChangePermissions() const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = folder_state(bucket_);
    // With folder security off the answer is no for everyone, administrators included, although
    // IsReadable and IsWritable then say yes.
    if (!bucket_->GetSession()->IsWorkspaceFolderSecurityEnabled()) return false;
    if (state.has_privilege(zr_privilege::kSecurityAdmin)) return true;
    // The public-folder right reaches as far as the tree under the public top folder. The
    // privilege is tested first, which saves the queries up the tree for users without it.
    return state.has_privilege(zr_privilege::kPublicFolderAdmin) &&
           top_folder_type(bucket_->GetSession(), bucket_->GetDbId()) == zr_folder_type::kPublic;
  });
}

AdAccessControlMgrPtr AdAccessControlMgr::Get(const AdSessionPtr& session) {
  return ad_read_entry([&] {
    zrstore::logged_on_state(session);
    return std::make_shared<AdAccessControlMgr>(session);
  });
}

int AdAccessControlMgr::LookupGroupByName(const std::u16string& name) const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    std::optional<zrstore::GroupRow> group = state.installation->find_group(state.dbset.id, name);
    return group ? static_cast<int>(group->id) : 0;
  });
}

int AdAccessControlMgr::LookupUserByName(const std::u16string& login) const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    std::optional<zrstore::UserRow> user = state.installation->find_user(state.dbset.id, login);
    return user ? static_cast<int>(user->id) : 0;
  });
}

std::u16string AdAccessControlMgr::LookupGroupByDbId(int group_id) const {
  return AdPermission(session_, group_id, 0, 0).GetGroupName(3);
}

AdPermissionPtr AdAccessControlMgr::BuildPermission() const {
  return ad_read_entry([&] {
    zrstore::logged_on_state(session_);
    // The kind 0 is not valid, so SetPermissions refuses this entry until SetKind has given it a
    // real one; the group must be set as well.
    return std::make_shared<AdPermission>(session_, 0, 0, 0);
  });
}

AdPermissionSetPtr AdAccessControlMgr::BuildPermissionSet(const AdPermissionPtr* permissions,
                                                          int count) const {
  return ad_read_entry([&] {
    zrstore::logged_on_state(session_);
    std::vector<AdPermissionPtr> entries;
    // The set shares the entries with the caller: a SetKind made afterwards shows in the set too.
    // With a count of 0 the array is not read, so it may be null.
    for (int i = 0; i < count; ++i) entries.push_back(permissions[i]);
    return std::make_shared<AdPermissionSet>(std::move(entries));
  });
}

std::vector<std::u16string> AdAccessControlMgr::GetAllKnownGroups() const {
  return ad_read_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    std::vector<std::u16string> names;
    // Lists every group that the installation returns, without the filter on active groups that
    // GetPossiblePermissions applies.
    for (const zrstore::GroupRow& group : state.installation->groups(state.dbset.id))
      names.push_back(group.name);
    return names;
  });
}
