// A record read from its user database: its name, record type, state, field values, history and attachments.
// Failures are thrown as PaMsgException.
#ifndef ZRSTORE_AD_ENTITY_H
#define ZRSTORE_AD_ENTITY_H

#include "platform/zrstore/session/ad_session.h"

namespace storecommon {
class StoreStmt;
}  // namespace storecommon
namespace zrstore {
class EntityEditor;
class UserDatabase;
}  // namespace zrstore

#include <map>
#include <memory>
#include <string>
#include <vector>

// The value of one field of a record, as it was when it was read, with what the record's edit knew of it.
class AdFieldInfo {
 public:
  // Value statuses.
  static constexpr int kNoValue = 1;
  static constexpr int kHasValue = 2;
  static constexpr int kValueNotAvailable = 3;
  // Validation statuses.
  static constexpr int kValid = 1;
  static constexpr int kInvalid = 2;
  static constexpr int kNeedsValidation = 3;

  // What an edit of the record knows of the field: its validation and whether its value or validity changed
  // in the last set-value call, the current update group and the current action.
  struct EditFlags {
    int validation = kValid;
    std::u16string message;  // why the field is invalid
    bool value_set = false;
    bool value_group = false;
    bool value_action = false;
    bool validity_set = false;
    bool validity_group = false;
    bool validity_action = false;
  };

  // The values and references of a record as it holds them: shared, never changed once stored (an edit
  // stores new ones), so a field-info object can keep them as its snapshot without a copy. Null when empty.
  // Likewise the field's name, shared with its definition.
  using SharedName = std::shared_ptr<const std::u16string>;
  using SharedValues = std::shared_ptr<const std::vector<std::u16string>>;
  using SharedReferences = std::shared_ptr<const std::vector<int>>;

  AdFieldInfo(std::u16string name, int type, std::vector<std::u16string> values, std::vector<int> referenced);
  AdFieldInfo(SharedName name, int type, SharedValues values, SharedReferences referenced);
  const std::u16string& GetName() const { return *name_; }
  // One of zr_field_type.
  int GetType() const { return type_; }
  // kNoValue or kHasValue.
  int GetValueStatus() const { return GetValueAsList().empty() ? kNoValue : kHasValue; }
  int GetValidationStatus() const { return flags_.validation; }
  // The text saying why the field is invalid; empty for a valid field.
  const std::u16string& GetMessageText() const { return flags_.message; }
  int ValueChangedThisSetValue() const { return flags_.value_set; }
  int ValueChangedThisGroup() const { return flags_.value_group; }
  int ValueChangedThisAction() const { return flags_.value_action; }
  int ValidityChangedThisSetValue() const { return flags_.validity_set; }
  int ValidityChangedThisGroup() const { return flags_.validity_group; }
  int ValidityChangedThisAction() const { return flags_.validity_action; }
  // The value as one text; the values of a list joined by line feeds.
  std::u16string GetValue() const;
  const std::vector<std::u16string>& GetValueAsList() const { return values_ ? *values_ : no_values(); }
  // Database ids of the records a reference or reference-list field names, in the order of the values.
  const std::vector<int>& GetReferencedDbIds() const { return referenced_ ? *referenced_ : no_references(); }

  // For the record that reads the value.
  void SetEditFlags(const EditFlags& flags) { flags_ = flags; }

 private:
  static const std::vector<std::u16string>& no_values();
  static const std::vector<int>& no_references();

  SharedName name_;  // never null
  int type_;
  SharedValues values_;
  SharedReferences referenced_;
  EditFlags flags_;
};
using AdFieldInfoPtr = std::shared_ptr<AdFieldInfo>;

// An ordered set of field values.
class AdFieldInfoSet {
 public:
  explicit AdFieldInfoSet(std::vector<AdFieldInfoPtr> items) : items_(std::move(items)) {}
  int GetLength() const { return static_cast<int>(items_.size()); }
  AdFieldInfoPtr GetItem(int index) const { return items_.at(static_cast<size_t>(index)); }

 private:
  std::vector<AdFieldInfoPtr> items_;
};
using AdFieldInfoSetPtr = std::shared_ptr<AdFieldInfoSet>;

// A duplicate link: the child record duplicates the parent.
class AdLink {
 public:
  AdLink(int parent_def, int parent, int child_def, int child)
      : parent_def_(parent_def), parent_(parent), child_def_(child_def), child_(child) {}
  int GetParentEntityDefId() const { return parent_def_; }
  int GetParentEntityId() const { return parent_; }
  int GetChildEntityDefId() const { return child_def_; }
  int GetChildEntityId() const { return child_; }

 private:
  int parent_def_, parent_, child_def_, child_;
};
using AdLinkSetPtr = std::shared_ptr<std::vector<AdLink>>;

class AdEntity;
// Called synchronously, inside the set-value call, once for each field whose value or validity changed.
typedef void (*AdFieldUpdateCallback)(AdEntity* record, AdFieldInfoPtr field, void* context);

struct AdHistoryEntry {
  int dbid = 0;
  std::u16string action_name;
  std::u16string user_login;
  std::u16string time;  // "%Y-%m-%d %H:%M:%S"
  std::u16string old_state;
  std::u16string new_state;
};

struct AdAttachmentInfo {
  int dbid = 0;
  std::u16string file_name;
  std::u16string description;
  int size = 0;
};

// A record. Records handed out by the look-ups are stored records that nobody edits; EditEntity opens an edit
// of one, BuildEntity makes a new record under its submit action. An edit changes the record in memory only:
// Commit stores it (with a history entry), Revert drops it.
class AdEntity {
 public:
  // 0 for a new record until it is committed.
  int GetDbId() const { return dbid_; }
  // The record's name: its id for a stateful record, its unique key for a stateless one; empty for a new
  // record until it is committed.
  const std::u16string& GetDisplayName() const { return name_; }
  const AdEntityDef* GetEntityDef() const { return def_; }
  const std::u16string& GetEntityDefName() const { return def_->GetName(); }
  // zr_entity_kind of the record type: 1 stateful, 2 stateless.
  int GetType() const { return def_->GetType(); }
  // Empty for a stateless record and for a new one.
  const std::u16string& GetStateName() const { return state_; }
  // The definition of the record's state; null without one.
  const AdStateDef* LookupState() const;
  std::vector<std::u16string> GetFieldNames() const;
  // Fails with zr_msg::kNotFound for a field the record type does not have.
  AdFieldInfoPtr GetFieldValue(const std::u16string& field_name) const;
  std::vector<AdHistoryEntry> GetHistory() const;
  // The attachments of an attachment-list field, in their order.
  std::vector<AdAttachmentInfo> GetAttachments(const std::u16string& field_name) const;
  std::vector<unsigned char> GetAttachmentContent(int attachment_dbid) const;
  // Writes the content of one of the record's attachments to a new file at path (replacing one there).
  void LoadAttachment(int attachment_dbid, const std::string& path) const;
  // The same for the attachment that an entry text of the field names (GetAttachmentEntries); fails with
  // zr_msg::kNotFound when no attachment of the field has that entry text.
  void LoadAttachment(const std::u16string& field_name, const std::u16string& entry,
                      const std::string& path) const;
  // The attachments of an attachment-list field as the object model's entry texts, in their order: lines of
  // the attachment's dbid, its stored name, its size in bytes and its description (which may span lines).
  // An entry text also names its attachment towards the object model.
  std::vector<std::u16string> GetAttachmentEntries(const std::u16string& field_name) const;

  // Changes to the attachments of an attachment-list field; each answers an empty text when done and the
  // refusal's text otherwise. On a record being edited the change waits for the edit's commit and goes with
  // its revert; on a stored record it is stored at once when the user may run one of the record type's
  // modify actions. A field that is not an attachment field fails with zr_msg::kNotFound.
  // AddAttachment reads the file at file_path and stores it under the file's own name (its last path
  // segment), never under the path; the new attachment is then found by that name.
  std::u16string AddAttachment(const std::u16string& field_name, const std::string& file_path,
                               const std::u16string& description);
  // The attachment is named by its entry text (GetAttachmentEntries).
  std::u16string EditAttachmentDescription(const std::u16string& field_name, const std::u16string& entry,
                                           const std::u16string& description);
  std::u16string DeleteAttachment(const std::u16string& field_name, const std::u16string& entry);

  // Whether an edit of the record is open.
  bool IsEditable() const { return editable_; }
  // The action of the open edit (null when none) and its type (0 when none).
  const AdActionDef* GetActionDef() const { return editable_ ? action_ : nullptr; }
  int GetActionType() const;
  // The action that edits a stored record in place: the record type's first modify action, or null.
  const AdActionDef* GetDefaultActionDef() const;

  // Changes of an open edit. Each answers an empty text when done, else the reason it was refused: no edit
  // open, an unknown or read-only field, a value of the wrong form for the field's type, a value outside a
  // closed choice list, a reference naming no record of the referenced type. The last argument is accepted
  // for the callers' sake. Set replaces the value (a list field takes the lines of the text), Add appends an
  // entry to a list field, Delete removes one entry equal to the text.
  std::u16string SetFieldValue(const std::u16string& field_name, const std::u16string& value, int);
  std::u16string AddFieldValue(const std::u16string& field_name, const std::u16string& value, int);
  std::u16string DeleteFieldValue(const std::u16string& field_name, const std::u16string& value, int);
  // Starts a new update group: the group's sets and flags begin empty.
  void BeginNewFieldUpdateGroup();
  // The fields whose value changed in the last set-value call (the defaults of a new record count as one),
  // the current group, the action after its initialisation, and the entire action; in the order of their
  // first change. Empty sets when no edit is open.
  AdFieldInfoSetPtr GetFieldValuesUpdatedThisSetValue() const;
  AdFieldInfoSetPtr GetFieldValuesUpdatedThisGroup() const;
  AdFieldInfoSetPtr GetFieldValuesUpdatedThisAction() const;
  AdFieldInfoSetPtr GetFieldValuesUpdatedThisEntireAction() const;
  // Every field's value in the record type's order.
  AdFieldInfoSetPtr GetAllFieldValues() const;
  // The fields that are invalid now (validation status 2), in the record type's order.
  AdFieldInfoSetPtr GetInvalidFieldValues() const;
  // The value the field had when the edit was opened.
  AdFieldInfoPtr GetFieldOriginalValue(const std::u16string& field_name) const;
  // zr_requiredness: system fields are read-only; others as the field's behaviour in the record's state,
  // mandatory when a validation hook requires a value.
  int GetFieldRequiredness(const std::u16string& field_name) const;
  // 0 without a choice list, 1 closed, 2 open; and the choices.
  int GetFieldChoiceType(const std::u16string& field_name) const;
  std::vector<std::u16string> GetFieldChoiceList(const std::u16string& field_name) const;
  // The dbids (decimal texts) of the records a reference or reference-list field names.
  std::vector<std::u16string> GetRefFieldDbIds(const std::u16string& field_name) const;
  // The name of the record type a reference field leads to; empty for other fields.
  std::u16string GetFieldReferencedEntityDefName(const std::u16string& field_name) const;
  // Field-update notifications (the trailing argument is accepted for the callers' sake).
  void SetFieldUpdateCallback(const std::u16string& field_name, AdFieldUpdateCallback callback, void* context,
                              int);
  void ClearAllFieldUpdateCallbacks();
  // Checks the open edit: the fields' validation and the action's validation hooks. Empty when valid, else
  // the reasons, one line each.
  std::u16string Validate();
  // Stores the open edit: runs the action's commit hooks, stores the values, moves the record to the action's
  // state, writes the history entry and the duplicate mark, and ends the edit; a new record gets its dbid
  // and name. Answers the commit message (empty). Refused with PaMsgException 14008 when no edit is open,
  // the record is invalid, another record has its name, or the stored record was changed or deleted since
  // it was read (by another session or process: the edit would overwrite that change).
  std::u16string Commit();
  // Drops the changes of an open edit and rereads the stored record (a new record is left empty).
  void Revert();
  // Runs a named hook of the record type with a parameter; result receives the hook's answer. A hook that
  // refuses fails with PaMsgException carrying its text.
  void FireNamedHook(const std::u16string& hook_name, const std::u16string& param, std::u16string& result,
                     std::u16string& error);

  // Duplicate marks. Whether the record is a duplicate is read with the record (like its values, it is the
  // state of the record when it was last read or stored).
  bool IsDuplicate() const;
  // A record that is not a duplicate is an original.
  bool IsOriginal() const { return !IsDuplicate(); }
  bool HasDuplicates() const;
  // The records that duplicate this one, directly or (All) through other duplicates.
  AdLinkSetPtr GetDuplicates() const;
  AdLinkSetPtr GetAllDuplicates() const;
  // The record this one duplicates; fails with zr_msg::kNotFound when it duplicates none.
  AdEntityPtr GetOriginal() const;
  std::u16string GetOriginalId() const;

  // Mastership: this store has a single site, which masters every record.
  std::u16string GetMasterReplicaName() const;
  int SiteHasMastership() const { return 1; }

  const AdSessionPtr& GetSession() const { return session_; }

  // Built by the look-ups; reads the stored record.
  AdEntity(AdSessionPtr session, const AdEntityDef* def, int dbid);
  // The columns of a record's own row that load() reads, over `entity e` joined to its state as `s`.
  static const char* const kRowColumns;
  // Built by a look-up that read the record's row (kRowColumns, from column `first`) with its id.
  AdEntity(AdSessionPtr session, const AdEntityDef* def, int dbid, storecommon::StoreStmt& row, int first);
  // A new record of the type, not stored.
  AdEntity(AdSessionPtr session, const AdEntityDef* def);

 private:
  friend class zrstore::EntityEditor;

  void load();
  void load_row(storecommon::StoreStmt& row, int first);
  void load_values();
  // The edit life cycle (entity_edit.cpp).
  const AdFieldDef* require_field(const std::u16string& field_name) const;
  void begin_edit(const AdActionDef* action);
  void end_edit();
  void start_set_value();
  std::u16string change_value(const AdFieldDef* field, const std::u16string& value, int how);
  bool store_value(const AdFieldDef* field, std::vector<std::u16string> values, std::vector<int> references,
                   std::vector<int>& changed);
  std::u16string check_value(const AdFieldDef* field, const std::u16string& text, std::u16string& value,
                             int& reference) const;
  std::u16string run_hooks(int trigger, const AdFieldDef* field, const AdActionDef* action,
                           std::vector<int>& changed);
  std::u16string apply_hook(const AdHookDef* hook, std::vector<int>& changed);
  std::pair<int, std::u16string> field_validation(const AdFieldDef* field) const;
  void revalidate(std::vector<int>& changed);
  void notify(const std::vector<int>& changed);
  AdFieldInfoSetPtr field_set(const std::vector<int>& field_ids) const;
  std::u16string fire_hooks(const std::vector<const AdHookDef*>& hooks);
  // The name a stateless record takes from its unique-key fields.
  std::u16string key_name() const;

  // By field database id; only fields with a value have an entry, never a null or empty one.
  typedef std::map<int, AdFieldInfo::SharedValues> ValueMap;
  typedef std::map<int, AdFieldInfo::SharedReferences> ReferenceMap;
  struct Callback {
    AdFieldUpdateCallback function;
    void* context;
  };

  // An attachment added, changed or deleted during an edit and not yet stored.
  struct PendingAttachment {
    int field_id = 0;
    AdAttachmentInfo info;
    std::vector<unsigned char> content;  // of an added attachment
    bool added = false;                  // else a stored attachment whose description changed
    bool deleted = false;                // a stored attachment to delete
  };
  const AdFieldDef* attachment_field(const std::u16string& field_name) const;
  // Whether the session's user may run one of the record type's modify actions.
  bool may_modify_stored() const;
  // Stores the attachment changes of the open edit for the record `entity_id`; the commit calls it inside
  // its transaction, and the changes are forgotten when the edit ends.
  void store_pending_attachments(zrstore::UserDatabase& database, int entity_id);
  // Applies `change` to the attachment named by `entry`: while editing to the pending list, else at once.
  std::u16string change_attachment(const std::u16string& field_name, const std::u16string& entry, bool remove,
                                   const std::u16string& description);

  AdSessionPtr session_;
  const AdEntityDef* def_;
  int dbid_;
  std::u16string name_;
  std::u16string state_;
  bool duplicate_ = false;  // the record carries a duplicate mark (as last read)
  // The stored row's version (entity.lock_version) when the record was read: an edit is stored only over
  // that version, so that an edit of values another session or process has changed since is refused.
  long long lock_version_ = 0;
  ValueMap values_;
  ReferenceMap references_;

  bool editable_ = false;
  std::vector<PendingAttachment> pending_attachments_;
  const AdActionDef* action_ = nullptr;
  int duplicate_of_ = 0;           // the original a duplicate action marks the record with
  bool unmark_duplicate_ = false;  // an unduplicate action removes the mark
  ValueMap original_values_;
  ReferenceMap original_references_;
  std::map<int, AdFieldInfo::EditFlags> flags_;  // by field database id
  std::vector<int> updated_set_value_, updated_group_, updated_action_, updated_entire_;
  bool initialising_ = false;
  std::map<std::u16string, Callback> callbacks_;
};

// A new record of the record type under its submit action, editable, with the defaults of its default-value
// hooks and the effects of the action's initialisation hooks (reported as changed by this set value). Fails
// with zr_msg::kInvalidArgument for a family, a type without a submit action or one the user may not submit.
AdEntityPtr BuildEntity(const AdSessionPtr& session, const AdEntityDef* entity_def);

// Legal actions on a stored record: those whose source states hold the record's state (any action of a
// stateless type), other than submit, import and the base action; the accessible ones are those the user
// may run (the action's access groups). The set holds the metadata's own definitions.
class AdActionDefSet {
 public:
  explicit AdActionDefSet(std::vector<const AdActionDef*> items) : items_(std::move(items)) {}
  int GetLength() const { return static_cast<int>(items_.size()); }
  const AdActionDef* GetItem(int index) const { return items_.at(static_cast<size_t>(index)); }

 private:
  std::vector<const AdActionDef*> items_;
};
using AdActionDefSetPtr = std::shared_ptr<AdActionDefSet>;
AdActionDefSetPtr GetLegalActionDefs(const AdSessionPtr& session, const AdEntityPtr& record);
std::vector<std::u16string> GetLegalAccessibleActionDefNames(const AdSessionPtr& session,
                                                             const AdEntityPtr& record);

// 1 when no stored record of the type has the display name, 2 when one has.
int EntityExists(const AdSessionPtr& session, const AdEntityDef* entity_def, const std::u16string& name);

// Runs the record-script-alias hooks of the action on the record: result receives their answer, error the
// text of a hook that refused (empty when none did).
void FireRecordHookAlias(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action,
                         std::u16string& result, std::u16string& error);

// The system record type of the kind (5 history); null when the user database has none.
const AdEntityDef* GetSystemEntityDef(const AdSessionPtr& session, int kind);

namespace zrstore {
// The id of the stored record of the record type `type` (not a family) with the display name `name`, or
// without a name the one of id `dbid`; 0 when there is none.
int find_record_id(UserDatabase& u, const AdEntityDef* type, const std::u16string* name, int dbid);
}  // namespace zrstore

// AdMetadataMgr (ad_metadata_mgr.h) turns record ids of stateful records into dbids.

#endif  // ZRSTORE_AD_ENTITY_H
