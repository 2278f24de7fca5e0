// The program's fetch reply: the framework's reply (server/tav/tavrpc/props/fetch_props_iter.h) as the
// program's fetch sink (fetch_prop_responses.h). A property is asked of the provider inside a cache-control
// scope of the object library; a meta item without one.
#ifndef WQRPC_PROPS_FETCH_PROPS_ITER_H
#define WQRPC_PROPS_FETCH_PROPS_ITER_H

#include "server/tav/tavrpc/props/fetch_props_iter.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"

#include <vector>

namespace WqRpc {

class FetchPropsIter : public TavRpc::FetchPropsIter, public FetchPropResponses {
 public:
  FetchPropsIter(TavRpc::PropsResource* provider, const std::vector<TavRpc::PropRequest>* requests,
                 int32_t fetch_option);
  ~FetchPropsIter() override;

  // The provider is handed this object as the program's sink.
  void perform_fetch_prop(TavRpc::PropsResource* provider, int32_t prop_id) override;
  void perform_fetch_prop_meta(TavRpc::PropsResource* provider, int32_t prop_id, int32_t meta_id) override;

  // The framework's items, as the framework writes them.
  void start_list_property_values(int32_t element_type) override;
  void end_list_property_values() override;
  void unavailable_property() override;
  void unsupported_property() override;
  bool property_error(const Kesh::TAVException& exception) override;
  void record_empty(int32_t value_type) override;
  void record_property_name(const Kesh::UString& name) override;
  void record_property_name(int32_t tag_id) override;
  void record_ustring(const Kesh::UString& value) override;
  void record_enum(int32_t tag_id) override;
  void record_oid(const Kesh::Oid& oid) override;
  void record_int(int32_t value) override;
  void record_bool(bool value) override;
  void record_time_value(int64_t seconds) override;
  void record_property_type(int32_t value_type) override;
  void record_int64(int64_t value) override;
  void record_xml(const Kesh::XmlDoc& document) override;
  void record_range(uint32_t first, uint32_t second) override;

  // The program's items.
  void record_pathname(const Kesh::UString& path) override;
  void record_tbs_oid(const tbs_oid_t& oid) override;
  void record_native_string(const char* text) override;
  void record_vob_object(const SUM_VobObject& object) override;
  void record_stream_object(const SUM_Stream& stream) override;
  void record_resource(int32_t value_type, vob_vob_h_t vob, uint32_t dbid) override;
  void record_view(const SUM_View& view) override;
  void record_fso_handle(const Kesh::UString& text) override;
  void record_resident_file_binding(int32_t value_type, const Kesh::UString& text) override;
  void record_view_vob_tag(int32_t value_type, const Kesh::UString& tag,
                           const Kesh::UString& region) override;
  void record_view_resident_object(const tbs_uuid_t& view_uuid, const Kesh::UString& path) override;
  void record_zr_database(const Kesh::UString& first, const Kesh::UString& second) override;
  void record_zr_record(const Kesh::UString& first, const Kesh::UString& second, const Kesh::UString& third,
                        const Kesh::UString& fourth) override;
  void record_zr_record_type(const Kesh::UString& first, const Kesh::UString& second,
                             const Kesh::UString& third) override;
  void record_region(const Kesh::UString& text) override;

  // The sink as the framework's interface, the one a provider of this reply is handed.
  TavRpc::FetchPropResponses& sink() { return static_cast<WqRpc::FetchPropResponses&>(*this); }
};

// The program's hook of the framework's fetch_props handler: the reply over the provider (taken) and the
// request's property list; the state is not used.
TavRpc::FetchPropsIter* make_fetch_props_iter(TavRpc::PropsResource* provider,
                                              const std::vector<TavRpc::PropRequest>* requests,
                                              int32_t fetch_option, const TavCommon::StateItemPtr& state);

}  // namespace WqRpc

#endif
