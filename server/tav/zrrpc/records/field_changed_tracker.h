// The fields of a record that changed during a put or a hook, with what changed about them, as a reply
// reports them to the client.
//
// Wire form (encode only): int count, then per field in ascending name order its name (string), the property
// value-type tag of its field type (enum) and its change bits (unsigned int).
#ifndef ZRRPC_FIELD_CHANGED_TRACKER_H
#define ZRRPC_FIELD_CHANGED_TRACKER_H

#include <map>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/records/ad_entity.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

class RecordStateItem;

class FieldChangedTracker : public XdrObject {
 public:
  // Change bits; they only accumulate.
  static constexpr unsigned VALUE_CHANGED = 1;
  static constexpr unsigned VALIDITY_CHANGED = 2;
  static constexpr unsigned REQUIREDNESS_CHANGED = 4;

  struct Change {
    int field_type;  // the object model's field type, as last reported
    unsigned bits;
  };
  typedef std::map<Kesh::UString, Change> Changes;

  // Tracks the record of the item, which the tracker does not own and which outlives it.
  explicit FieldChangedTracker(RecordStateItem* record_item) : record_item_(record_item), tracking_(false) {}
  // Stops tracking when it was started, so that no callback outlives the tracker.
  ~FieldChangedTracker() override;

  // Records the requiredness of every field in the item, then asks the object model to report each change of
  // every field of the record's type to this tracker. The reports come synchronously, on the thread that
  // changes the record, so the map needs no lock.
  void start_tracking();
  // Removes all field-update callbacks of the record.
  void stop_tracking();
  // The object model's callback: the context is the tracker.
  static void field_update_callback(AdEntity* record, AdFieldInfoPtr field, void* context);
  // Sets the field's type and the bits of what changed: its value, its validity, its requiredness since
  // tracking started.
  void on_field_changed(const AdFieldInfo& field);

  // Encodes the list; a decode or free pass answers FALSE and writes nothing. A field type without a property
  // value-type tag raises ZRInternalErrorException "Unknown field value type".
  bool_t xdr(XDR* xdrs) override;

  // Sets the value bit of the field's entry and its field type, making the entry when it is new.
  void mark_changed(const Kesh::UString& field_name, int field_type);

  RecordStateItem* record_item() const { return record_item_; }
  const Changes& changes() const { return changes_; }

 private:
  RecordStateItem* record_item_;
  bool tracking_;
  Changes changes_;
};

}  // namespace ZrRpc

#endif
