// The workspace of a user database: the public folder, each user's personal folder, and below them folders,
// queries, charts, reports and report formats. Items below another user's personal folder are not visible.
// Failures are thrown as PaMsgException.
#ifndef ZRSTORE_AD_WORKSPACE_H
#define ZRSTORE_AD_WORKSPACE_H

#include "platform/zrstore/session/ad_session.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class AdQueryDef;
using AdQueryDefPtr = std::shared_ptr<AdQueryDef>;

class AdBucket {
 public:
  int GetDbId() const { return dbid_; }
  const std::u16string& GetName() const { return name_; }
  // Bits of zr_bucket_type.
  unsigned GetType() const { return type_; }
  // zr_folder_type of a top folder, 0 for every other item.
  int GetFolderType() const { return folder_type_; }
  // 0 for a top folder.
  int GetParentDbId() const { return parent_; }
  // The user whose personal folder this is; 0 for every other item.
  int GetOwnerUserId() const { return owner_; }
  // The primary record type of a query, chart or report; null when none.
  const AdEntityDef* GetEntityDef() const { return entity_def_; }
  // The stored definition: a query's or chart's definition, a report format's file.
  const std::vector<unsigned char>& GetContent() const { return content_; }
  // Folder permissions: (group database id, zr_permission kind).
  const std::vector<std::pair<int, int>>& GetPermissions() const { return permissions_; }
  // The session the item was read in; calls made on the item's behalf go through it.
  const AdSessionPtr& GetSession() const { return session_; }
  // The change test of a preference bucket (preference_buckets.cpp): 1 when its stored text differs from
  // text, 0 when storing text would change nothing.
  int IsModified(const std::u16string& text) const;
  // The replica that masters the workspace: the first replica of the database set; empty when it has none.
  std::u16string GetMasterReplicaName() const;
  // The user whose personal tree the item lies in; 0 in the public tree.
  int GetUserId() const;
  // Takes the definition's stored form and primary record type as the item's content, in memory until
  // Update. Defined with the stored form (ad_query_def.cpp).
  void PutQueryDef(const AdQueryDefPtr& query);
  // Stores the item's content and record type at once; needs the folder above to be writable
  // (zr_msg::kMissingPrivileges).
  void Update();

  AdBucket(AdSessionPtr session, int dbid, std::u16string name, unsigned type, int folder_type, int parent,
           int owner, const AdEntityDef* entity_def, std::vector<unsigned char> content,
           std::vector<std::pair<int, int>> permissions);

 private:
  AdSessionPtr session_;
  int dbid_;
  std::u16string name_;
  unsigned type_;
  int folder_type_;
  int parent_;
  int owner_;
  const AdEntityDef* entity_def_;
  std::vector<unsigned char> content_;
  std::vector<std::pair<int, int>> permissions_;
};

class AdWorkspaceMgr {
 public:
  explicit AdWorkspaceMgr(AdSessionPtr session) : session_(std::move(session)) {}

  // The item with that database id; fails with zr_msg::kNotFound when there is none the user may see.
  AdBucketPtr GetBucket(int dbid) const;
  // The same, answering an empty handle instead of failing.
  AdBucketPtr LookupBucket(int dbid) const;
  // The items in a folder, in their order; deleted items are left out.
  std::vector<AdBucketPtr> GetChildren(const AdBucketPtr& folder) const;
  // The item of that name in a folder, or an empty handle; deleted items are left out.
  AdBucketPtr LookupChild(const AdBucketPtr& folder, const std::u16string& name) const;
  // The item at a "/"-separated path of names below a folder, or an empty handle.
  AdBucketPtr LookupBucketByPath(const AdBucketPtr& folder, const std::u16string& path) const;
  // A new item under the folder `parent`, stored at once, with raw content (`length` bytes, none when 0) or
  // a query definition's stored form. The owner and the fourth argument are accepted for the callers' sake:
  // an item belongs to the tree of its folder. Needs the folder to be writable (zr_msg::kMissingPrivileges);
  // an empty name or one holding "/" fails with zr_msg::kInvalidArgument, a name in use with
  // zr_msg::kStoreFailure. The query form is defined with the stored form (ad_query_def.cpp).
  AdBucketPtr BuildBucket(int owner, const std::u16string& name, unsigned type, int,
                          const AdBucketPtr& parent, const AdEntityDef* entity_def,
                          const unsigned char* content, int length) const;
  AdBucketPtr BuildBucket(int owner, const std::u16string& name, unsigned type, int,
                          const AdBucketPtr& parent, const AdEntityDef* entity_def,
                          const AdQueryDefPtr& query) const;
  // The database ids of the folder's items whose type shares a bit with mask (and of that record type when
  // one is given), in folder order. The user id and the last argument are accepted for the callers' sake.
  std::vector<int> LookupBucketIds(int user_id, const AdBucketPtr& folder, unsigned mask,
                                   const AdEntityDef* entity_def, int) const;
  // The name by which paths name a top folder (zr_folder_type): the stored name of the public folder or of
  // the user's personal folder, else "Public Queries" or "Personal Queries".
  std::u16string FolderTypeToTopName(int folder_type) const;

 private:
  AdSessionPtr session_;
};

// Workspace settings of the session's user.
class AdBucketMgr {
 public:
  explicit AdBucketMgr(AdSessionPtr session) : session_(std::move(session)) {}
  // 1 when the item is the user's start-up query, else 0.
  int IsQueryStartUp(const AdBucketPtr& bucket) const;
  int IsQueryStartUp(int dbid) const;
  // Makes the query the user's start-up query, or makes the user have none; stored at once.
  void SetStartUpBit(int dbid);
  void ClearStartUpBit(int dbid);
  // The item of that name in the folder whose type shares a bit with mask; null when none. The user id and
  // the record type are accepted for the callers' sake.
  AdBucketPtr GetBucketByName(const AdBucketPtr& parent, const std::u16string& name, int user_id,
                              unsigned mask, const AdEntityDef* entity_def) const;
  // Preference buckets (preference_buckets.cpp): small texts a user keeps under a number ("S12" is bucket
  // 12), each an item of type zr_bucket_type::kPreference that only its own user reaches. The user's bucket
  // of that number, or an empty handle; the record type is accepted for the callers' sake. Another user's id
  // fails with zr_msg::kMissingPrivileges.
  AdBucketPtr GetUserPrefereceBucket(const AdEntityDef* entity_def, int user_id, int number) const;
  // Deletes the item and everything below it at once; needs the folder above to be writable
  // (zr_msg::kMissingPrivileges). A top folder cannot be deleted (zr_msg::kInvalidArgument). A preference
  // bucket is removed alone, and only by its own user.
  void DeleteBucket(const AdBucketPtr& bucket);

 private:
  AdSessionPtr session_;
};

// The public top folder (folder type 1) or the user's personal top folder (2); an empty handle when the
// user has none. With mode 1 the folder is opened for administration, which for the public folder needs
// the public-folder-admin right and otherwise fails with zr_msg::kPermDeniedPublicFolderAdmin.
AdBucketPtr GetTopWorkspaceFolder(const AdSessionPtr& session, int folder_type, int mode);

#endif  // ZRSTORE_AD_WORKSPACE_H
