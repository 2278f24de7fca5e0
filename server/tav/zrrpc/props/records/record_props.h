// The provider of a record (resource type 32): its fixed properties (identity, naming, state, replication,
// editing state and actions, duplicates, attachments, the integration with activities), its fields as
// dynamic properties of the "FLD:" namespace with their meta properties, the put of field values while the
// record is edited, and the record's state part of a put reply.
//
// Made over a record that a reference named (temp false: the record as stored, no tracker) or over a record
// state item (temp true: the record being created or edited between calls, with a FieldChangedTracker that
// collects the fields changed during a put and sends them in the state part). Lives for one call.
//
// The fetches are in record_props.cpp, the field values and meta properties in record_props_fields.cpp, the
// lists of actions, duplicates, changed fields and attachments and the creation time in
// record_props_lists.cpp, the puts in record_props_put.cpp.
#ifndef ZRRPC_RECORD_PROPS_H
#define ZRRPC_RECORD_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/records/field_changed_tracker.h"
#include "server/tav/zrrpc/state_item.h"

namespace ZrRpc {

class RecordStateItem;
class TargetResourceArg;

class RecordProps : public PropsResource {
 public:
  // Over a record a reference named; the provider holds its own reference to it.
  RecordProps(LoginSession* login_session, const AdEntityPtr& record);
  // Over a record state item, which must be a RecordStateItem (reason 40, message 44 otherwise). With
  // collect_set_value the fields that the record's last set-value changed (for a new record: its defaults)
  // are in the tracker from the start.
  RecordProps(LoginSession* login_session, const StateItemPtr& item, bool collect_set_value);
  ~RecordProps() override;

  // The record-type name the object name uses instead of the record's own type's name (a family's).
  void set_record_type_name(const Kesh::UString& name) { record_type_name_ = name; }

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  void put_prop(BasePropValue* value) override;
  std::unique_ptr<std::vector<Kesh::UString>> dynamic_prop_names() override;
  void fetch_prop_meta(FetchPropResponses& responses, int prop_id, int meta_id) override;
  void start_put_props() override;
  void end_put_props() override;
  // TRUE, the object name, then the tracker's changed fields, or FALSE without a tracker.
  bool_t xdr_state(XDR* xdrs) override;
  // "RecordProps: (zrobj:<record> :: name:<object name> :: temp:<T|F>" (no closing parenthesis).
  std::string describe() const override;
  // The fixed set, and the six integration ids when the record's type has a field "oxa_vob_object".
  const std::set<int>& supported_props() const override;

  // "<record type>/<record name escaped as a selector segment>".
  Kesh::UString object_name() const;
  // The units of object_name() into `out`, reusing its buffer.
  void object_name_units(std::u16string& out) const;
  // Seconds since 1970 of the record's submit or import history entry; 0 when there is none or the record is
  // being submitted.
  std::int64_t creation_time() const;

  // One field's value, written in the shape of its type.
  void fetch_field_value(FetchPropResponses& responses, int prop_id, const std::u16string& field_name,
                         const AdFieldInfoPtr& value);
  // The meta properties of a field.
  void fetch_dynamic_prop(FetchPropResponses& responses, int prop_id, int meta_id);

  // Record look-ups of the put: whether the record type has a record of the name (a stateful type also by
  // its record id), and the unique key of the record with the dbid text.
  static bool record_exists(const AdSessionPtr& session, const AdEntityDef* type, const Kesh::UString& name);
  static bool record_name_by_dbid(const AdSessionPtr& session, const AdEntityDef* type,
                                  const Kesh::UString& dbid, Kesh::UString& name);

  bool is_temp() const { return temp_; }
  const AdEntityPtr& record() const { return *entity_; }

 private:
  const AdEntityDef* record_type() const { return (*entity_)->GetEntityDef(); }
  bool has_field(const char16_t* name) const;
  // record_props_lists.cpp
  void fetch_legal_actions(FetchPropResponses& responses);
  void fetch_legal_accessible_actions(FetchPropResponses& responses);
  void fetch_duplicates(FetchPropResponses& responses, bool all);
  void fetch_original(FetchPropResponses& responses);
  void fetch_field_names(FetchPropResponses& responses, const AdFieldInfoSetPtr& fields);
  void fetch_fields_updated(FetchPropResponses& responses, int kind);
  void fetch_attachment_folders(FetchPropResponses& responses);
  void fetch_child_map(FetchPropResponses& responses);
  // record_props_put.cpp
  void put_field(BasePropValue* value, const std::u16string& field_name);

  bool temp_;
  AdEntityPtr record_;  // the record a reference named
  AdEntityPtr* entity_;
  AdFieldInfoPtr field_info_;
  const AdFieldDef* field_def_;
  std::u16string field_name_;
  // The field name fetch_prop reads a dynamic property by; one buffer serves every property of a request.
  std::u16string fetch_field_name_;
  int cached_prop_id_;
  RecordStateItem* state_item_;
  StateItemPtr item_;                           // keeps the state item alive while the provider works on it
  std::optional<FieldChangedTracker> tracker_;  // held in place: a provider is made for every request
  Kesh::UString record_type_name_;
};

// A record of one of the record types with the name; empty when none has it.
AdEntityPtr find_record_in_family(const AdSessionPtr& session, const std::vector<const AdEntityDef*>& types,
                                  const Kesh::UString& name);
bool entity_def_in_set(const std::vector<const AdEntityDef*>& types, const AdEntityDef* type);
bool entity_def_name_in_set(const std::vector<const AdEntityDef*>& types, const Kesh::UString& name);
// A date-time of the object model as seconds since 1970: read in the server's zone, written again in it when
// `local` (the session's feature level is 6 or more) or in UTC, and read back as UTC.
std::int64_t core_time_to_seconds(const Kesh::UString& text, bool local);

}  // namespace ZrRpc

#endif
