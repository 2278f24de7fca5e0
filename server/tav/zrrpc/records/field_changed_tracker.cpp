/*
 * Gathers field changes into one map entry per field name and encodes that map into a reply.
 * Between start_tracking and stop_tracking the object model calls field_update_callback, which
 * hands the field to on_field_changed; mark_changed adds to the same map without needing callbacks
 * or a record item. Encoding reads the map and leaves it as it was.
 */
#include "server/tav/zrrpc/records/field_changed_tracker.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/field_type_value_tag.h"
#include "server/tav/zrrpc/records/record_state_item.h"

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/zr_exceptions.h"

namespace ZrRpc {

FieldChangedTracker::~FieldChangedTracker() {
  if (!tracking_) {
    return;
  }
  // Destructors are noexcept by default, so a PaMsgException that escaped here would end the
  // process.
  try {
    stop_tracking();
  } catch (const PaMsgException&) {
    // The record is gone with its callbacks; nothing is left to remove.
  }
}

void FieldChangedTracker::start_tracking() {
  const AdEntityPtr& record = record_item_->entity();
  // The snapshot comes before the callbacks, since on_field_changed asks the item what changed
  // against it.
  record_item_->snapshot_requiredness();
  for (const AdFieldDef* field : record->GetEntityDef()->GetFieldDefs()) {
    record->SetFieldUpdateCallback(field->GetName(), field_update_callback, this, 0);
  }
  tracking_ = true;
}

void FieldChangedTracker::stop_tracking() {
  tracking_ = false;
  record_item_->entity()->ClearAllFieldUpdateCallbacks();
}

void FieldChangedTracker::field_update_callback(AdEntity* /*record*/, AdFieldInfoPtr field, void* context) {
  if (field) {
    static_cast<FieldChangedTracker*>(context)->on_field_changed(*field);
  }
}

void FieldChangedTracker::on_field_changed(const AdFieldInfo& field) {
  const Kesh::UString name = from_om_text(field.GetName());
  // emplace inserts only when the name is new and otherwise yields the existing entry, so earlier
  // bits survive: a value change (1) followed by a requiredness change (4) leaves 5.
  Change& change = changes_.emplace(name, Change{field.GetType(), 0}).first->second;
  change.field_type = field.GetType();
  if (field.ValueChangedThisSetValue() != 0) {
    change.bits |= VALUE_CHANGED;
  }
  if (field.ValidityChangedThisSetValue() != 0) {
    change.bits |= VALIDITY_CHANGED;
  }
  if (record_item_->requiredness_changed(name)) {
    change.bits |= REQUIREDNESS_CHANGED;
  }
}

void FieldChangedTracker::mark_changed(const Kesh::UString& field_name, int field_type) {
  Change& change = changes_.emplace(field_name, Change{field_type, 0}).first->second;
  change.field_type = field_type;
  change.bits |= VALUE_CHANGED;
}

bool_t FieldChangedTracker::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return 0;
  }
  int count = static_cast<int>(changes_.size());
  if (!xdr_int(xdrs, &count)) {
    return 0;
  }
  for (const auto& entry : changes_) {
    Kesh::UString name = entry.first;
    enum_t tag = field_type_value_tag(entry.second.field_type);
    unsigned bits = entry.second.bits;
    if (!xdr_ustring(xdrs, &name) || !xdr_enum(xdrs, &tag) || !xdr_u_int(xdrs, &bits)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace ZrRpc
