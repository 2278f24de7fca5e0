/*
 * Encodes fetched property values onto the reply stream. A provider is asked for one property, or
 * one meta value of it, and answers by calling record methods on the sink it is handed. The
 * framework's items pass through to the base class, while the program's own items either convert
 * their argument for a framework item or write a type code, the fields and then the list
 * continuation. That order is the wire format, so it must not change. Failures leave as
 * PropertyValueMarshallingException, with the libraries' messages when a library call was the
 * cause.
 */
#include "server/tav/wqrpc/props/fetch_props_iter.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_cache_control.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/types/vob_mtype.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/tavrpc/props/props_resource.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"
#include "server/tav/wqrpc/wq_status.h"

#include "lib/pellutil/tav_exception.h"

namespace WqRpc {

using TavRpc::PropertyValueMarshallingException;

namespace {

// The codes record_resource follows with the object's dbid.
bool carries_dbid(int32_t value_type) {
  // The gaps are deliberate parts of the rule: 10 passes the first range and 12 the second, but 11
  // falls in neither and answers false.
  return (value_type >= 8 && value_type <= 10) || (value_type >= 12 && value_type <= 26) ||
         value_type == 28 || value_type == 53;
}

// The marshalling failure of a library call: the messages the status record collected as its text.
[[noreturn]] void raise_library_failure(WqStatus& status) {
  // The texts come from the caller's own WqStatus, so a method has to build that object before the
  // library call whose failure it reports.
  PropertyValueMarshallingException::raise(redirected_messages(status.redirector()));
}

}  // namespace

FetchPropsIter::FetchPropsIter(TavRpc::PropsResource* provider,
                               const std::vector<TavRpc::PropRequest>* requests, int32_t fetch_option)
    : TavRpc::FetchPropsIter(provider, requests, fetch_option, TavCommon::StateItemPtr()) {}

FetchPropsIter::~FetchPropsIter() = default;

// Matches the signature the hook table asks for; the state is not used, and the base class gets an
// empty one instead. The object is made with new and not kept here, so the caller has to release
// it.
TavRpc::FetchPropsIter* make_fetch_props_iter(TavRpc::PropsResource* provider,
                                              const std::vector<TavRpc::PropRequest>* requests,
                                              int32_t fetch_option,
                                              const TavCommon::StateItemPtr& /*state*/) {
  return new FetchPropsIter(provider, requests, fetch_option);
}

// The cache control lives for just this one fetch and goes when the provider returns or throws.
// The value does not come back as a result: it has been written through the sink by then.
void FetchPropsIter::perform_fetch_prop(TavRpc::PropsResource* provider, int32_t prop_id) {
  SUM_CacheControl cache(0);
  provider->fetch_prop(sink(), prop_id);
}

void FetchPropsIter::perform_fetch_prop_meta(TavRpc::PropsResource* provider, int32_t prop_id,
                                             int32_t meta_id) {
  provider->fetch_meta(sink(), prop_id, meta_id);
}

// ---- the framework's items

void FetchPropsIter::start_list_property_values(int32_t element_type) {
  // The qualified names in this group matter: an unqualified call would resolve to the same method
  // again and recurse without end.
  TavRpc::FetchPropsIter::start_list_property_values(element_type);
}
void FetchPropsIter::end_list_property_values() { TavRpc::FetchPropsIter::end_list_property_values(); }
void FetchPropsIter::unavailable_property() { TavRpc::FetchPropsIter::unavailable_property(); }
void FetchPropsIter::unsupported_property() { TavRpc::FetchPropsIter::unsupported_property(); }
bool FetchPropsIter::property_error(const Kesh::TAVException& exception) {
  return TavRpc::FetchPropsIter::property_error(exception);
}
void FetchPropsIter::record_empty(int32_t value_type) { TavRpc::FetchPropsIter::record_empty(value_type); }
void FetchPropsIter::record_property_name(const Kesh::UString& name) {
  TavRpc::FetchPropsIter::record_property_name(name);
}
void FetchPropsIter::record_property_name(int32_t tag_id) {
  TavRpc::FetchPropsIter::record_property_name(tag_id);
}
void FetchPropsIter::record_ustring(const Kesh::UString& value) {
  TavRpc::FetchPropsIter::record_ustring(value);
}
void FetchPropsIter::record_enum(int32_t tag_id) { TavRpc::FetchPropsIter::record_enum(tag_id); }
void FetchPropsIter::record_oid(const Kesh::Oid& oid) { TavRpc::FetchPropsIter::record_oid(oid); }
void FetchPropsIter::record_int(int32_t value) { TavRpc::FetchPropsIter::record_int(value); }
void FetchPropsIter::record_bool(bool value) { TavRpc::FetchPropsIter::record_bool(value); }
void FetchPropsIter::record_time_value(int64_t seconds) {
  TavRpc::FetchPropsIter::record_time_value(seconds);
}
void FetchPropsIter::record_property_type(int32_t value_type) {
  TavRpc::FetchPropsIter::record_property_type(value_type);
}
void FetchPropsIter::record_int64(int64_t value) { TavRpc::FetchPropsIter::record_int64(value); }
void FetchPropsIter::record_xml(const Kesh::XmlDoc& document) {
  TavRpc::FetchPropsIter::record_xml(document);
}
void FetchPropsIter::record_range(uint32_t first, uint32_t second) {
  TavRpc::FetchPropsIter::record_range(first, second);
}

// ---- the program's items

void FetchPropsIter::record_pathname(const Kesh::UString& path) { record_ustring(canonical_path(path)); }

// The framework item called here writes the type code and the continuation itself, so adding
// either would put it on the stream twice. The same holds for the path and native text items.
void FetchPropsIter::record_tbs_oid(const tbs_oid_t& oid) { record_oid(Kesh::Oid(oid)); }

void FetchPropsIter::record_native_string(const char* text) { record_ustring(ustring_from_native(text)); }

void FetchPropsIter::record_vob_object(const SUM_VobObject& object) {
  WqStatus status("WqRpc::FetchPropsIter::record_vob_object");
  // A library failure while the kind is read ends the reply with the collected messages, as the other
  // reference items do.
  int mtype = VOB_MTYPE_NONE;
  // The lookups come before the first write, so a failure in them leaves nothing of this item on
  // the stream.
  status.status = object.mtype(&mtype);
  if (status.status != 0) raise_library_failure(status);
  int well_known = 0;
  // For this kind alone the kind does not settle the value type: the object's type is looked up,
  // then that type's well-known number. For the others the number stays 0.
  if (mtype == VOB_MTYPE_OXA_OBJECT) {
    vob_dbid_t type = 0;
    status.status = vob_obj_get_type(object.vob(), object.dbid(), &type);
    // Runs only after a successful first lookup, so the status of a failed one is not overwritten.
    if (status.status == 0) status.status = vob_obj_find_wkobj(object.vob(), type, &well_known);
    if (status.status != 0) raise_library_failure(status);
  }
  // record_resource writes the whole item, continuation included, hence the return; going on would
  // write a second item. The 0 is never sent, as PVT_VOB carries no dbid.
  if (mtype == VOB_MTYPE_VOB) {
    record_resource(PVT_VOB, object.vob(), 0);
    return;
  }
  prop_value_type(map_vob_mtype_to_prop_value_types(mtype, well_known));
  if (!xdr_vob_object(stream(), object)) PropertyValueMarshallingException::raise();
  list_continuation();
}

// The value type is fixed, so unlike record_vob_object this needs no lookup of the kind.
void FetchPropsIter::record_stream_object(const SUM_Stream& stream_object) {
  WqStatus status("WqRpc::FetchPropsIter::record_stream_object");
  prop_value_type(PVT_STREAM);
  if (!xdr_vob_object(stream(), stream_object)) PropertyValueMarshallingException::raise();
  list_continuation();
}

void FetchPropsIter::record_resource(int32_t value_type, vob_vob_h_t vob, uint32_t dbid) {
  WqStatus status("WqRpc::FetchPropsIter::record_resource");
  // The code is written before the replica oid is read, so a library failure below comes with the
  // code already on the stream.
  prop_value_type(value_type);
  tbs_oid_t replica;
  status.status = vob_ob_get_replica_oid(vob, &replica);
  if (status.status != 0) raise_library_failure(status);
  if (!xdr_oid(stream(), &replica)) PropertyValueMarshallingException::raise();
  // For example, 28 is followed by the replica oid and the dbid and 1 by the replica oid alone,
  // while 27 ends in the exception below once the oid has been written.
  if (carries_dbid(value_type)) {
    if (!xdr_dbid(stream(), &dbid)) PropertyValueMarshallingException::raise();
  } else if (value_type != PVT_VOB) {
    const TavRpc::InternalErrorException cause(
        Kesh::UString(Kesh::Utf8String(std::string("Unknown resource type for resource valued property"))),
        nullptr);
    // The exception has no message of its own; the explanation is in the cause, which is why it is
    // thrown directly and not through raise().
    throw PropertyValueMarshallingException(Kesh::UMessage::nil, &cause);
  }
  list_continuation();
}

void FetchPropsIter::record_view(const SUM_View& view) {
  WqStatus status("WqRpc::FetchPropsIter::record_view");
  prop_value_type(PVT_VIEW);
  SUM_Uuid uuid;
  status.status = view.uuid(uuid);
  if (status.status != 0) raise_library_failure(status);
  // The encoder takes an address, so the value is first put into a local record.
  tbs_uuid_t record = uuid.uuid();
  if (!xdr_uuid(stream(), &record)) PropertyValueMarshallingException::raise();
  list_continuation();
}

void FetchPropsIter::record_fso_handle(const Kesh::UString& text) {
  WqStatus status("WqRpc::FetchPropsIter::record_fso_handle");
  prop_value_type(PVT_VIEW_RESIDENT);
  put_ustring(text);
  list_continuation();
}

void FetchPropsIter::record_resident_file_binding(int32_t value_type, const Kesh::UString& text) {
  WqStatus status("WqRpc::FetchPropsIter::record_resident_file_binding");
  prop_value_type(value_type);
  put_ustring(text);
  // Both typed values belong to one element, so the continuation follows the second only; one
  // between them would split the pair for the reader.
  prop_value_type(PVT_VIEW_RESIDENT);
  put_ustring(text);
  list_continuation();
}

void FetchPropsIter::record_view_vob_tag(int32_t value_type, const Kesh::UString& tag,
                                         const Kesh::UString& region) {
  WqStatus status("WqRpc::FetchPropsIter::record_view_vob_tag");
  prop_value_type(value_type);
  put_ustring(canonical_path(tag));
  put_ustring(canonical_path(region));
  list_continuation();
}

void FetchPropsIter::record_view_resident_object(const tbs_uuid_t& view_uuid, const Kesh::UString& path) {
  // Here the view's uuid travels as text, whereas record_view sends it as an identifier. The
  // buffer starts zeroed and is filled before the type code is written.
  char dense[64] = {};
  tbs_uuid_to_dstr(&view_uuid, dense);
  prop_value_type(PVT_VIEW_RESIDENT_OBJECT);
  put_ustring(ustring_from_native(dense));
  put_ustring(canonical_path(path));
  list_continuation();
}

void FetchPropsIter::record_zr_database(const Kesh::UString& first, const Kesh::UString& second) {
  prop_value_type(PVT_ZR_DATABASE);
  put_ustring(first);
  put_ustring(second);
  list_continuation();
}

// The texts go out unlabelled and as given, so their order is all that tells the reader which is
// which; swapped arguments would still encode without an error.
void FetchPropsIter::record_zr_record(const Kesh::UString& first, const Kesh::UString& second,
                                      const Kesh::UString& third, const Kesh::UString& fourth) {
  prop_value_type(PVT_ZR_RECORD);
  put_ustring(first);
  put_ustring(second);
  put_ustring(third);
  put_ustring(fourth);
  list_continuation();
}

// One text fewer than record_zr_record; the type code is what tells the reader how many to expect.
void FetchPropsIter::record_zr_record_type(const Kesh::UString& first, const Kesh::UString& second,
                                           const Kesh::UString& third) {
  prop_value_type(PVT_ZR_RECORD_TYPE);
  put_ustring(first);
  put_ustring(second);
  put_ustring(third);
  list_continuation();
}

// The text is sent unchanged, whereas record_view_vob_tag puts its region into canonical form
// first.
void FetchPropsIter::record_region(const Kesh::UString& text) {
  prop_value_type(PVT_REGISTRY_REGION);
  put_ustring(text);
  list_continuation();
}

}  // namespace WqRpc
