// What a property provider answers a fetch through. The fetch reply implements each operation by writing
// one typed item into the reply stream (fetch_props_iter.h); a provider calls them while its fetch_prop
// runs, and leaves the list depth where it found it (each start matched by an end).
#ifndef TAVRPC_PROPS_FETCH_PROP_RESPONSES_H
#define TAVRPC_PROPS_FETCH_PROP_RESPONSES_H

#include <cstdint>

#include "lib/pellutil/oid.h"
#include "lib/pellutil/ustring.h"

namespace Kesh {
class TAVException;
class XmlDoc;
}  // namespace Kesh

namespace TavRpc {

class PropsResource;

class FetchPropResponses {
 public:
  virtual ~FetchPropResponses();

  // The provider's answer for a property, and for one meta item of it.
  virtual void perform_fetch_prop(PropsResource* provider, int32_t prop_id) = 0;
  virtual void perform_fetch_prop_meta(PropsResource* provider, int32_t prop_id, int32_t meta_id) = 0;
  virtual void start_list_property_values(int32_t element_type) = 0;
  virtual void end_list_property_values() = 0;
  virtual void unavailable_property() = 0;
  virtual void unsupported_property() = 0;
  // The error item; false when the stream refused it (it raises nothing of its own).
  virtual bool property_error(const Kesh::TAVException& exception) = 0;
  virtual void record_empty(int32_t value_type) = 0;
  virtual void record_property_name(const Kesh::UString& name) = 0;
  virtual void record_property_name(int32_t tag_id) = 0;
  virtual void record_ustring(const Kesh::UString& value) = 0;
  virtual void record_enum(int32_t tag_id) = 0;
  virtual void record_oid(const Kesh::Oid& oid) = 0;
  virtual void record_int(int32_t value) = 0;
  virtual void record_bool(bool value) = 0;
  // Seconds since 1970.
  virtual void record_time_value(int64_t seconds) = 0;
  virtual void record_property_type(int32_t value_type) = 0;
  virtual void record_int64(int64_t value) = 0;
  virtual void record_xml(const Kesh::XmlDoc& document) = 0;
  virtual void record_range(uint32_t first, uint32_t second) = 0;
};

}  // namespace TavRpc

#endif
