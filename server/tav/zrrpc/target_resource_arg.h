// A client's reference to a change-request object: a resource type (29 to 48), a marshall kind saying how it
// is located (1 by names, 2 by database ids, 3 by state handle), and the locator. It is also the resource an
// exception names, printed as its selector text and sent back by the resource encoder.
//
// Wire form (the container writes the type first): the marshall kind (absent for types 29 and 30), then the
// locator words that the type and kind carry, in slot order.
#ifndef ZRRPC_TARGET_RESOURCE_ARG_H
#define ZRRPC_TARGET_RESOURCE_ARG_H

#include "server/tav/zrrpc/records/attachment.h"
#include "server/tav/zrrpc/records/attachment_folder.h"
#include "server/tav/zrrpc/resource_type.h"
#include "server/tav/zrrpc/state_item.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <memory>
#include <string>
#include <string_view>

#include "lib/pellutil/resource.h"
#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace Kesh {
class Selector;
}

namespace ZrRpc {

class LoginSession;

// Marshall kinds.
enum MarshallKind { MK_NOT_MARSHALLED = 0, MK_BY_NAMES = 1, MK_BY_DBIDS = 2, MK_BY_STATE_HANDLE = 3 };

// The Kesh::Resource of this server: kind 1 picks its encoder.
class ZrRpcResource : public Kesh::Resource {
 public:
  int kind() const override { return 1; }
};

class TargetResourceArg : public XdrObject, public ZrRpcResource {
 public:
  TargetResourceArg();
  TargetResourceArg(int type, const Kesh::UString& name);
  TargetResourceArg(int type, const Kesh::UString& name, const Kesh::UString& second_name);
  TargetResourceArg(int type, unsigned id, unsigned second_id);
  // The locator is copied; of the resolved objects only the record, workspace item, attachment and
  // attachment folder go with the copy (each holder keeps its own handle); the rest resolve again.
  TargetResourceArg(const TargetResourceArg& other);
  TargetResourceArg& operator=(const TargetResourceArg& other);
  ~TargetResourceArg() override;

  // Type 0 fails; 29 and 30 carry nothing.
  bool_t xdr(XDR* xdrs) override;
  // What xdr encodes of TargetResourceArg(RT_RECORD, type_name, record_name) (after the type), with both
  // names given as the UTF-8 bytes of Kesh::UString::utf8_str (for the record's name: well-formed UTF-8, up
  // to a zero byte), and of TargetResourceArg(RT_RECORD, type_id, record_id): for writers of a reference per
  // row, which need no object for it.
  static bool_t xdr_record_by_names(XDR* xdrs, std::string_view type_name, std::string_view record_name);
  static bool_t xdr_record_by_dbids(XDR* xdrs, unsigned type_id, unsigned record_id);
  virtual std::string trace_string() const;
  Kesh::UString selector() const override;
  // The text property requests give to ARM: "<dbset>/<database>/<selector>" of the session's database;
  // a workspace item held by handle, whose selector is empty, is "<temporary query object>".
  Kesh::UString arm_uri(const AdSessionPtr& session) const;

  int resource_type() const { return type_; }
  void set_resource_type(int type) { type_ = type; }
  int marshall_kind() const { return kind_; }
  bool is_by_name() const { return kind_ == MK_BY_NAMES; }
  bool is_by_dbids() const { return kind_ == MK_BY_DBIDS; }
  bool is_state_item() const { return kind_ == MK_BY_STATE_HANDLE && type_ != RT_ATTACHMENT_FOLDER; }
  // The item of a reference by handle; "Invalid Pointer" when the handle named none.
  StateItemPtr state_item() const;
  // The same item, or null when the handle named none; never fails.
  const StateItemPtr& held_item() const { return item_; }

  Kesh::UString first_name() const { return name_at(0); }
  Kesh::UString second_name() const { return name_at(1); }
  std::string first_id_text() const { return id_text_at(0); }
  std::string second_id_text() const { return id_text_at(1); }

  // Locator slot i: the name (kind 1, and [2] of a folder by handle with auxiliary kind 1) or the id.
  Kesh::UString name_at(int i) const;
  unsigned id_at(int i) const { return ids_[i]; }
  std::string id_text_at(int i) const;
  // Auxiliary kind of an attachment folder by handle.
  int aux_kind() const { return static_cast<int>(ids_[1]); }

  // The names the reference was resolved in; its selector's repository.
  void set_context(const Kesh::UString& dbset, const Kesh::UString& database) {
    dbset_name_ = dbset;
    database_name_ = database;
  }
  const Kesh::UString& dbset_name() const { return dbset_name_; }
  const Kesh::UString& database_name() const { return database_name_; }

  // Whether locator slot i carries data for this type and kind.
  bool slot_present(int i) const;

  // Resolution in the request's session (target_resolution.cpp). Each resolver checks the reference's type,
  // answers the object it cached earlier without a look-up, else looks the object up, caches and answers
  // it. A wrong type, a missing session or missing locator data raise ZRInternalErrorException; an object
  // that does not exist raises ZRNotFoundException naming this reference; a record the user may not see
  // raises reason 37. The dbset and database names of the selector are set before each look-up.
  ZRSmartPtr<ZREntityDef> entity_def(const AdSessionPtr& session);
  AdEntityPtr record(const AdSessionPtr& session);
  const AdFieldDef* field_def(const AdSessionPtr& session);
  const AdActionDef* action_def(const AdSessionPtr& session);
  const AdFormDef* form_def(const AdSessionPtr& session);
  const AdHookDef* hook_def(const AdSessionPtr& session);
  const AdListDef* list_def(const AdSessionPtr& session);
  // A stored query, chart, folder, report or report format (types 36 to 39) by workspace path or by
  // database id; an item awaiting purge counts as not found.
  AdBucketPtr bucket(const AdSessionPtr& session);
  // The caller as a reference of type 46: its login name and user id.
  struct CurrentUser {
    Kesh::UString login_name;
    int user_id;
  };
  CurrentUser current_user(const AdSessionPtr& session);
  // Replicas, users and groups, through the login session's administration session.
  const AdReplica* replica(LoginSession* login);
  ZRSmartPtr<ZRUser> user(LoginSession* login);
  ZRSmartPtr<ZRGroup> group(LoginSession* login);
  // The database set as its master database, through an administration session.
  ZRSmartPtr<ZRDatabase> database(const ZRSmartPtr<ZRAdminSession>& admin);
  // The user database of an object-model session.
  ZRSmartPtr<ZRDatabaseDesc> database_desc(const ZRSmartPtr<ZRSession>& session);
  // An attachment-list field of a record, and one attachment of it; both stay owned by the reference.
  AttachmentFolder* attachment_folder(const AdSessionPtr& session);
  Attachment* attachment(const AdSessionPtr& session);

  // The record type of [0], resolved first when it is not cached yet.
  const AdEntityDef* cached_entity_def(const AdSessionPtr& session);
  // The name of the cached record type when it is a family, else empty.
  Kesh::UString family_name() const;

 protected:
  Resource* clone_impl() const override;

  // Cached by resolution; see target_resolution.cpp.
  const AdEntityDef* cached_entity_def_ = nullptr;
  ZRSmartPtr<ZRDatabase> database_;
  ZRSmartPtr<ZRDatabaseDesc> database_desc_;
  ZRSmartPtr<ZREntityDef> entity_def_;
  AdEntityPtr record_;
  const AdReplica* replica_ = nullptr;
  const AdFieldDef* field_def_ = nullptr;
  AdBucketPtr bucket_;
  const AdActionDef* action_def_ = nullptr;
  const AdFormDef* form_def_ = nullptr;
  const AdHookDef* hook_def_ = nullptr;
  const AdListDef* list_def_ = nullptr;
  bool has_current_user_ = false;
  Kesh::UString current_user_login_;
  int current_user_id_ = 0;
  ZRSmartPtr<ZRUser> user_;
  ZRSmartPtr<ZRGroup> group_;
  std::unique_ptr<AttachmentFolder> attachment_folder_;
  std::unique_ptr<Attachment> attachment_;

 private:
  void note_context(const AdSessionPtr& session);
  void note_login_context(LoginSession& login);
  static LoginSession& checked_login(LoginSession* login, const char* what);
  const AdEntityDef* locate_entity_def(const AdSessionPtr& session);
  AdEntityPtr locate_entity(const AdSessionPtr& session);
  AdBucketPtr locate_bucket_by_id(const AdSessionPtr& session) const;
  std::unique_ptr<AttachmentFolder> locate_attachment_folder(const AdSessionPtr& session);
  // The record type of an action, form or hook reference; null for a reference by handle.
  const AdEntityDef* definition_owner(const AdSessionPtr& session);
  // The frame every resolver shares: the type check and the session check with their texts.
  void check_type(bool right_type, const char* text) const;
  void check_session(const AdSessionPtr& session, const char* object) const;
  [[noreturn]] void raise_not_found(int message) const;
  [[noreturn]] void raise_not_found_with_selector(int message) const;

  // Texts of kind-3 references: an attachment held by an AttachmentStateItem, and an attachment field of a
  // record held by a RecordStateItem.
  Kesh::UString attachment_item_selector(const Kesh::UString& repository) const;
  Kesh::UString attachment_folder_item_text() const;

  void copy_from(const TargetResourceArg& other);
  void clear_resolved();
  bool_t xdr_slot(XDR* xdrs, int i, bool as_name);

  int kind_;
  int type_;
  Kesh::UString dbset_name_;
  Kesh::UString database_name_;
  Kesh::UString names_[4];
  unsigned ids_[4];
  StateItemPtr item_;
};

// Reads a target as requests carry it: its resource type (enum), then the reference of that type. Only
// decodes.
bool_t xdr_typed_target(XDR* xdrs, TargetResourceArg* target);

// A record-type reference (type 31) for a selector of the login's repository: by database id for an
// object-id selector (a name that is no number raises reason 40 without message), else by name. The caller
// owns the reference.
TargetResourceArg* selector_to_target(LoginSession& login, const Kesh::Selector& selector);

}  // namespace ZrRpc

#endif
