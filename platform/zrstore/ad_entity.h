// A record read from its user database: its name, record type, state, field values, history and attachments.
// Failures are thrown as PaMsgException.
#pragma once

#include "platform/zrstore/ad_session.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The value of one field of a record.
class AdFieldInfo {
 public:
  AdFieldInfo(std::u16string name, int type, std::vector<std::u16string> values, std::vector<int> referenced);
  const std::u16string& GetName() const { return name_; }
  // One of zr_field_type.
  int GetType() const { return type_; }
  // 1 the field has no value, 2 it has one.
  int GetValueStatus() const { return values_.empty() ? 1 : 2; }
  // 1 valid: stored values have passed validation.
  int GetValidationStatus() const { return 1; }
  // The value as one text; the values of a list joined by line feeds.
  std::u16string GetValue() const;
  const std::vector<std::u16string>& GetValueAsList() const { return values_; }
  // Database ids of the records a reference or reference-list field names, in the order of the values.
  const std::vector<int>& GetReferencedDbIds() const { return referenced_; }

 private:
  std::u16string name_;
  int type_;
  std::vector<std::u16string> values_;
  std::vector<int> referenced_;
};
using AdFieldInfoPtr = std::shared_ptr<AdFieldInfo>;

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

class AdEntity {
 public:
  int GetDbId() const { return dbid_; }
  // The record's name: its id for a stateful record, its unique key for a stateless one.
  const std::u16string& GetDisplayName() const { return name_; }
  const AdEntityDef* GetEntityDef() const { return def_; }
  const std::u16string& GetEntityDefName() const { return def_->GetName(); }
  // Empty for a stateless record.
  const std::u16string& GetStateName() const { return state_; }
  std::vector<std::u16string> GetFieldNames() const;
  // Fails with zr_msg::kNotFound for a field the record type does not have.
  AdFieldInfoPtr GetFieldValue(const std::u16string& field_name) const;
  std::vector<AdHistoryEntry> GetHistory() const;
  // The attachments of an attachment-list field, in their order.
  std::vector<AdAttachmentInfo> GetAttachments(const std::u16string& field_name) const;
  std::vector<unsigned char> GetAttachmentContent(int attachment_dbid) const;
  // Writes the content of one of the record's attachments to a new file at path (replacing one there).
  void LoadAttachment(int attachment_dbid, const std::string& path) const;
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
  // Stores the attachment changes of the open edit (the commit of the edit calls it inside its transaction,
  // once the record has its dbid) and forgets them.
  void StorePendingAttachmentChanges();

  // Whether an edit of the record is open. Records handed out by the look-ups are not being edited.
  bool IsEditable() const { return editable_; }
  // Drops the changes of an open edit and rereads the stored record.
  void Revert();

  // Built by the look-ups; reads the stored record.
  AdEntity(AdSessionPtr session, const AdEntityDef* def, int dbid);

 private:
  friend void EditEntity(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action);
  void load();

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
  // Applies `change` to the attachment named by `entry`: while editing to the pending list, else at once.
  std::u16string change_attachment(const std::u16string& field_name, const std::u16string& entry, bool remove,
                                   const std::u16string& description);

  AdSessionPtr session_;
  const AdEntityDef* def_;
  int dbid_;
  std::u16string name_;
  std::u16string state_;
  std::map<int, std::vector<std::u16string>> values_;  // by field database id
  std::map<int, std::vector<int>> references_;
  bool editable_ = false;
  std::vector<PendingAttachment> pending_attachments_;
};
