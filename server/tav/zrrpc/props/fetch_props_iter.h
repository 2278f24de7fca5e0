// The reply of fetch_props: while it is encoded, each requested property is asked of the provider, whose
// answer goes straight onto the stream as typed value items.
//
// Body, after the reply's leading FALSE: for each requested entry in request order, TRUE and the entry's
// items (one value, or one per meta id); then FALSE. A property that fails becomes its error item (100013
// and the error body) and the entries after it are still answered; a write the stream refuses ends the
// reply.
#ifndef ZRRPC_FETCH_PROPS_ITER_H
#define ZRRPC_FETCH_PROPS_ITER_H

#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/props_op_iter.h"

#include <cstdint>
#include <vector>

namespace ZrRpc {

struct RequestedProp;

class FetchPropsIter : public PropsOpIter, public FetchPropResponses {
 public:
  // Takes the provider, which must not be null; the entries stay with the request, which outlives the reply.
  FetchPropsIter(PropsResource* provider, const std::vector<RequestedProp>* requested);
  ~FetchPropsIter() override;

  // Only encodes.
  bool_t xdr(XDR* xdrs) override;

  void record_empty(int value_type) override;
  void start_list_property_values(int element_type) override;
  void end_list_property_values() override;
  void unavailable_property() override;
  void unsupported_property() override;
  void record_ustring(const Kesh::UString& value) override;
  void record_enum(int tag_id) override;
  void record_property_name(const Kesh::UString& name) override;
  void record_property_name(int id) override;
  void record_oid(const Kesh::Oid& oid) override;
  void record_int(int value) override;
  void record_bool(bool value) override;
  void record_time_value(const Kesh::UString& core_time) override;
  void record_time_value(std::int64_t seconds) override;
  void record_property_type(int value_type) override;
  void record_int64(std::int64_t value) override;
  void record_xml(const Kesh::XmlDoc& document) override;
  void record_cstring(const Kesh::UString& value) override;
  void record_resource_as_cstring(int kind, const Kesh::UString& text) override;
  bool property_error(const Kesh::TAVException& exception) override;
  void record_query_obj_name(int type, const Kesh::UString& object) override;
  void record_query_obj_binding(int binding_type, const Kesh::UString& leaf, int kind, int first_id) override;
  void record_resource(int kind, int first_id, int second_id, int folder_id, int attachment_id) override;
  void record_record_name_selector(const Kesh::UString& record_type_name, const Kesh::UString& record_name,
                                   const Kesh::UString& record_type_id,
                                   const Kesh::UString& record_id) override;
  void record_query_obj_name(int binding_type, const Kesh::UString& leaf, int kind, int first_id,
                             int second_id, int folder_id, int attachment_id) override;
  void record_attachment_full_binding(int binding_type, const Kesh::UString& leaf, int record_type_id,
                                      int record_id, int folder_id, int attachment_id,
                                      const Kesh::UString& record_type_name, const Kesh::UString& record_name,
                                      const Kesh::UString& folder_name, const Kesh::UString& attachment_name,
                                      int size, const Kesh::UString& description) override;
  void record_attachment_full(int record_type_id, int record_id, int folder_id, int attachment_id,
                              const Kesh::UString& record_type_name, const Kesh::UString& record_name,
                              const Kesh::UString& folder_name, const Kesh::UString& attachment_name,
                              int size, const Kesh::UString& description) override;
  void record_activity_selector(const Kesh::UString& selector) override;
  void record_range(unsigned start, unsigned end) override;
  void record_om_ustring(const std::u16string& value) override;
  void record_om_cstring(const std::u16string& value) override;
  void record_om_time_value(const std::u16string& core_time) override;
  void record_om_record_name_selector(const std::u16string& record_type_name,
                                      const std::u16string& record_name, long record_type_id,
                                      const std::u16string& record_id) override;

  int list_depth() const { return list_depth_; }

 private:
  // The type item of every writer.
  void prop_value_type(int type);
  // The kind code and the ids the kind carries.
  void record_resource_ids(int kind, int first_id, int second_id, int folder_id, int attachment_id);
  // An attachment's reference (kind 54 and its four ids), names, size and description.
  void put_attachment_fields(int record_type_id, int record_id, int folder_id, int attachment_id,
                             const Kesh::UString& record_type_name, const Kesh::UString& record_name,
                             const Kesh::UString& folder_name, const Kesh::UString& attachment_name, int size,
                             const Kesh::UString& description);
  // TRUE while a list is open.
  void mark_list_item();
  // A whole entry holding one string: its type, the text and the list mark, traced at `trace_level` as
  // "FetchPropsIter::<writer>: (val:<text>)".
  void record_string_entry(int trace_level, const char* writer, int value_type, const Kesh::UString& text);
  // The same for `count` UTF-16 units, written as a string holding them.
  void record_units_entry(int trace_level, const char* writer, int value_type, const char16_t* units,
                          size_t count);
  // A string entry of an object-model text, its units before the first zero unit, traced as
  // record_units_entry traces them at the writers' level.
  void record_om_entry(const char* writer, const std::u16string& value);
  // A whole entry holding one enum value, traced as "FetchPropsIter::<writer>: (<label>:<value>)".
  void record_enum_entry(const char* writer, const char* label, int value_type, int value);
  // 100014 and an implementation error with the text; the reply ends after it.
  bool fatal_property_error(const Kesh::UString& text);
  // The writes every writer is made of; each raises the marshalling exception when the stream refuses.
  void put_word(std::int32_t word);
  void put_enum(int value);
  void put_int(int value);
  void put_u_int(unsigned value);
  void put_bool(bool value);
  void put_string(const Kesh::UString& value);
  void put_units(const char16_t* units, size_t count);
  // An object-model text as a string, its units before the first zero unit.
  void put_om_units(const std::u16string& text);
  // The trace text of a failed entry.
  void trace_entry_failure(int id, int meta, const Kesh::TAVException& exception);

  const std::vector<RequestedProp>* requested_;
  int list_depth_;
};

// The fetch reply over a provider and a request's entries.
FetchPropsIter* make_fetch_props_iter(PropsResource* provider, const std::vector<RequestedProp>* requested);

}  // namespace ZrRpc

#endif
