/*
 * Keeps a record between calls and compares the requiredness of its fields now with one of two
 * recorded tables. The constructor fills one table and each snapshot refills the other through the
 * same helper, and both public tests end in changed_since. The destructor removes the files and
 * drops an edit that is still open.
 */
#include "server/tav/zrrpc/records/record_state_item.h"

#include "server/tav/zrrpc/object_model_text.h"

#include "lib/pellutil/fileutl.h"
#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/zr_exceptions.h"

namespace ZrRpc {

RecordStateItem::RecordStateItem(const AdEntityPtr& record) : record_(record) {
  record_requiredness(at_creation_);
}

RecordStateItem::~RecordStateItem() {
  if (!record_) {
    return;
  }
  for (const Kesh::UString& path : temp_files_) {
    Kesh::Fileutl::delete_tmp_file(path);
  }
  if (record_->IsEditable()) {
    // An exception that leaves a destructor ends the program, so a failed revert must stop here.
    try {
      record_->Revert();
    } catch (const PaMsgException&) {
      // A record that cannot be reverted is dropped all the same; nothing is left to report it to.
    }
  }
}

int RecordStateItem::current_requiredness(const AdFieldDef* field) const {
  // Requiredness is asked for the record's current state, so the same field can give another
  // answer after a state change.
  return field->GetRequiredness(record_->GetStateName());
}

void RecordStateItem::record_requiredness(RequirednessTable& table) const {
  if (!record_) {
    return;
  }
  for (const AdFieldDef* field : record_->GetEntityDef()->GetFieldDefs()) {
    table[from_om_text(field->GetName())] = current_requiredness(field);
  }
}

void RecordStateItem::snapshot_requiredness() { record_requiredness(at_start_); }

bool RecordStateItem::changed_since(const RequirednessTable& table, const Kesh::UString& field_name) const {
  auto entry = table.find(field_name);
  // An empty table, as before the first snapshot, takes this path too.
  if (entry == table.end() || !record_) {
    return false;
  }
  const AdFieldDef* field = record_->GetEntityDef()->LookupFieldDef(om_text(field_name));
  return field != nullptr && current_requiredness(field) != entry->second;
}

bool RecordStateItem::requiredness_changed(const Kesh::UString& field_name) const {
  return changed_since(at_start_, field_name);
}

bool RecordStateItem::reported_requiredness_changed(const Kesh::UString& field_name) const {
  return changed_since(at_creation_, field_name);
}

}  // namespace ZrRpc
