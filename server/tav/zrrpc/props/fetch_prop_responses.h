// What a property provider writes a fetched value through. The fetch reply implements every writer by
// putting the value's typed items on its stream (FetchPropsIter); the two perform operations call a
// provider inside the exception boundary of one property, so that only Kesh::TAVException leaves them.
//
// A value item starts with its type item: a value-type code (100001 string ... 100022 range) or a resource
// kind code (27 to 54) that introduces a reference. Inside a list every value is followed by TRUE.
#ifndef ZRRPC_FETCH_PROP_RESPONSES_H
#define ZRRPC_FETCH_PROP_RESPONSES_H

#include "server/tav/common/fetch_value_type.h"

#include <cstdint>
#include <string>

#include "lib/pellutil/oid.h"
#include "lib/pellutil/ustring.h"

namespace Kesh {
class TAVException;
class XmlDoc;
}  // namespace Kesh

namespace ZrRpc {

class PropsResource;

// Value-type codes of fetch replies: the codes both servers share (server/tav/common/fetch_value_type.h).
using TavCommon::FetchValueType;
using TavCommon::FVT_BINDING;
using TavCommon::FVT_BOOL;
using TavCommon::FVT_DATE_TIME;
using TavCommon::FVT_EMPTY;
using TavCommon::FVT_ENUM;
using TavCommon::FVT_FATAL_ERROR;
using TavCommon::FVT_INT;
using TavCommon::FVT_INT64;
using TavCommon::FVT_LIST_END;
using TavCommon::FVT_LIST_START;
using TavCommon::FVT_OID;
using TavCommon::FVT_PROPERTY_ERROR;
using TavCommon::FVT_PROPERTY_NAME;
using TavCommon::FVT_RANGE;
using TavCommon::FVT_STRING;
using TavCommon::FVT_UNAVAILABLE;
using TavCommon::FVT_UNSUPPORTED;
using TavCommon::FVT_XML;

class FetchPropResponses {
 public:
  virtual ~FetchPropResponses();

  // provider->fetch_prop(*this, id) and provider->fetch_prop_meta(*this, id, meta) inside the boundary: an
  // object-model message exception becomes ZRInternalErrorException with message 47 and its text; an
  // object-model session exception a reason-39 exception with message 47 and its text; anything else,
  // a Kesh::TAVException included, a reason-39 exception with message 47 and no text.
  virtual void perform_fetch_prop(PropsResource* provider, int id);
  virtual void perform_fetch_prop_meta(PropsResource* provider, int id, int meta);

  virtual void record_empty(int value_type) = 0;
  virtual void start_list_property_values(int element_type) = 0;
  virtual void end_list_property_values() = 0;
  virtual void unavailable_property() = 0;
  virtual void unsupported_property() = 0;
  virtual void record_ustring(const Kesh::UString& value) = 0;
  virtual void record_enum(int tag_id) = 0;
  virtual void record_property_name(const Kesh::UString& name) = 0;
  virtual void record_property_name(int id) = 0;
  virtual void record_oid(const Kesh::Oid& oid) = 0;
  virtual void record_int(int value) = 0;
  virtual void record_bool(bool value) = 0;
  // An object-model date-time text, written in UTC in the reply form.
  virtual void record_time_value(const Kesh::UString& core_time) = 0;
  // Seconds since 1970.
  virtual void record_time_value(std::int64_t seconds) = 0;
  virtual void record_property_type(int value_type) = 0;
  virtual void record_int64(std::int64_t value) = 0;
  virtual void record_xml(const Kesh::XmlDoc& document) = 0;
  virtual void record_cstring(const Kesh::UString& value) = 0;
  virtual void record_resource_as_cstring(int kind, const Kesh::UString& text) = 0;
  // Writes the exception as the property's error item; false when the stream refused it.
  virtual bool property_error(const Kesh::TAVException& exception) = 0;
  virtual void record_query_obj_name(int type, const Kesh::UString& object) = 0;
  virtual void record_query_obj_binding(int binding_type, const Kesh::UString& leaf, int kind,
                                        int first_id) = 0;
  virtual void record_resource(int kind, int first_id, int second_id, int folder_id, int attachment_id) = 0;
  virtual void record_record_name_selector(const Kesh::UString& record_type_name,
                                           const Kesh::UString& record_name,
                                           const Kesh::UString& record_type_id,
                                           const Kesh::UString& record_id) = 0;
  virtual void record_query_obj_name(int binding_type, const Kesh::UString& leaf, int kind, int first_id,
                                     int second_id, int folder_id, int attachment_id) = 0;
  virtual void record_attachment_full_binding(int binding_type, const Kesh::UString& leaf, int record_type_id,
                                              int record_id, int folder_id, int attachment_id,
                                              const Kesh::UString& record_type_name,
                                              const Kesh::UString& record_name,
                                              const Kesh::UString& folder_name,
                                              const Kesh::UString& attachment_name, int size,
                                              const Kesh::UString& description) = 0;
  virtual void record_attachment_full(int record_type_id, int record_id, int folder_id, int attachment_id,
                                      const Kesh::UString& record_type_name, const Kesh::UString& record_name,
                                      const Kesh::UString& folder_name, const Kesh::UString& attachment_name,
                                      int size, const Kesh::UString& description) = 0;
  virtual void record_activity_selector(const Kesh::UString& selector) = 0;
  virtual void record_range(unsigned start, unsigned end) = 0;

  // record_ustring, record_cstring and record_time_value of an object-model text, read up to its first zero
  // unit as from_om_text reads it. These defaults make that server string; a writer may take the units as
  // they are.
  virtual void record_om_ustring(const std::u16string& value);
  virtual void record_om_cstring(const std::u16string& value);
  virtual void record_om_time_value(const std::u16string& core_time);
  // record_record_name_selector of object-model texts, each read up to its first zero unit, and of the
  // record type's dbid in decimal. The default makes those server strings.
  virtual void record_om_record_name_selector(const std::u16string& record_type_name,
                                              const std::u16string& record_name, long record_type_id,
                                              const std::u16string& record_id);
};

}  // namespace ZrRpc

#endif
