// A record that a client views or edits between calls, held by handle.
//
// The item remembers each field's requiredness twice: when the item was made, and when change tracking last
// started, so that the handlers can tell which fields became required or optional through an edit.
#ifndef ZRRPC_RECORD_STATE_ITEM_H
#define ZRRPC_RECORD_STATE_ITEM_H

#include "server/tav/zrrpc/state_item.h"

#include <map>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/records/ad_entity.h"

namespace ZrRpc {

class RecordStateItem : public StateItem {
 public:
  // Records the requiredness of every field of the record's type as it is now.
  explicit RecordStateItem(const AdEntityPtr& record);
  // Deletes the item's temporary files and, when the record is being edited, reverts it: edits that were
  // never delivered are dropped.
  ~RecordStateItem() override;

  const AdEntityPtr& entity() const { return record_; }

  // Records the requiredness of every field as it is now, replacing the earlier snapshot.
  void snapshot_requiredness();
  // False before any snapshot and for a field the snapshot lacks; else whether the requiredness changed
  // since the snapshot.
  bool requiredness_changed(const Kesh::UString& field_name) const;
  // The same test against the requiredness the item was made with.
  bool reported_requiredness_changed(const Kesh::UString& field_name) const;

  // A file that goes with the item, such as the content of an attachment delivered to the record.
  void add_temp_file(const Kesh::UString& path) { temp_files_.push_back(path); }
  const std::vector<Kesh::UString>& temp_files() const { return temp_files_; }

 private:
  typedef std::map<Kesh::UString, int> RequirednessTable;

  void record_requiredness(RequirednessTable& table) const;
  bool changed_since(const RequirednessTable& table, const Kesh::UString& field_name) const;
  int current_requiredness(const AdFieldDef* field) const;

  AdEntityPtr record_;
  RequirednessTable at_start_;
  RequirednessTable at_creation_;
  std::vector<Kesh::UString> temp_files_;
};

}  // namespace ZrRpc

#endif
