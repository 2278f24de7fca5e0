// The program's fetch sink: the framework's twenty operations and fifteen more, through which the
// version-control providers report values that refer to repository objects, views, view-resident objects,
// registry entries and change-request records. Each added operation writes one value item: its value-type
// code (prop_value_types.h), its fields, and the continuation TRUE while a list is open.
//
//   record_pathname               100001, the path in canonical form
//   record_tbs_oid                100004, the library object id as an identifier
//   record_native_string          100001, a server code-page text converted
//   record_vob_object             the code of the object's kind, then the object (replica oid, dbid);
//                                 a repository (kind 1) as record_resource with code 1
//   record_stream_object          14, the stream as a repository object
//   record_resource               the code, the repository's replica oid, then the dbid for codes 8 to 10,
//                                 12 to 26, 28 and 53 (nothing more for code 1)
//   record_view                   4, the view's uuid as an identifier
//   record_fso_handle             6, the text
//   record_resident_file_binding  the code and the text, then 6 and the text again
//   record_view_vob_tag           the code, the tag and the region, both in canonical form
//   record_view_resident_object   11, the view uuid's dense text, the path in canonical form
//   record_zr_database            46, two texts        record_zr_record       47, four texts
//   record_zr_record_type         48, three texts      record_region          0, the text
//
// A refused write raises PropertyValueMarshallingException without a text (the encoding fails); a library
// failure while a reference is read raises it with the messages the libraries printed (the reply ends with
// the fatal item). A repository object of a kind without a value type is the property's internal error.
#ifndef WQRPC_PROPS_FETCH_PROP_RESPONSES_H
#define WQRPC_PROPS_FETCH_PROP_RESPONSES_H

#include "server/tav/tavrpc/props/fetch_prop_responses.h"

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <cstdint>

class SUM_Stream;
class SUM_View;
class SUM_VobObject;

namespace WqRpc {

class FetchPropResponses : public TavRpc::FetchPropResponses {
 public:
  virtual void record_pathname(const Kesh::UString& path) = 0;
  virtual void record_tbs_oid(const tbs_oid_t& oid) = 0;
  virtual void record_native_string(const char* text) = 0;
  virtual void record_vob_object(const SUM_VobObject& object) = 0;
  virtual void record_stream_object(const SUM_Stream& stream) = 0;
  virtual void record_resource(int32_t value_type, vob_vob_h_t vob, uint32_t dbid) = 0;
  virtual void record_view(const SUM_View& view) = 0;
  virtual void record_fso_handle(const Kesh::UString& text) = 0;
  virtual void record_resident_file_binding(int32_t value_type, const Kesh::UString& text) = 0;
  virtual void record_view_vob_tag(int32_t value_type, const Kesh::UString& tag,
                                   const Kesh::UString& region) = 0;
  virtual void record_view_resident_object(const tbs_uuid_t& view_uuid, const Kesh::UString& path) = 0;
  virtual void record_zr_database(const Kesh::UString& first, const Kesh::UString& second) = 0;
  virtual void record_zr_record(const Kesh::UString& first, const Kesh::UString& second,
                                const Kesh::UString& third, const Kesh::UString& fourth) = 0;
  virtual void record_zr_record_type(const Kesh::UString& first, const Kesh::UString& second,
                                     const Kesh::UString& third) = 0;
  virtual void record_region(const Kesh::UString& text) = 0;
};

}  // namespace WqRpc

#endif
