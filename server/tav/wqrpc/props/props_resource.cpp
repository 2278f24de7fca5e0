/*
 * Connects the framework's provider interface to overloads that take the program's own sink. A
 * framework call enters a final overload, which downcasts the sink and dispatches virtually to the
 * most derived program-sink overload. What reaches this class's own versions is handed to the
 * framework's base class, and a put that reaches it is refused by exception.
 */
#include "server/tav/wqrpc/props/props_resource.h"

#include "server/tav/tavrpc/props/base_prop_value.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"

#include "lib/pellutil/tav_exception.h"

namespace WqRpc {

namespace {

constexpr int kReasonReadOnly = 9;
constexpr int kReasonNotSupported = 64;

FetchPropResponses& program_sink(TavRpc::FetchPropResponses& sink) {
  auto* program = dynamic_cast<FetchPropResponses*>(&sink);
  if (program == nullptr) {
    TavRpc::InternalErrorException::raise(Kesh::UString(
        Kesh::Utf8String(std::string("Expected 'WqRpc::FetchPropResponses' object in dynamic_cast"))));
  }
  return *program;
}

}  // namespace

PropsResource::PropsResource() = default;

PropsResource::~PropsResource() = default;

void PropsResource::fetch_prop(TavRpc::FetchPropResponses& sink, int32_t prop_id) {
  fetch_prop(program_sink(sink), prop_id);
}

void PropsResource::fetch_meta(TavRpc::FetchPropResponses& sink, int32_t prop_id, int32_t meta_id) {
  fetch_meta(program_sink(sink), prop_id, meta_id);
}

void PropsResource::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  // The qualified name bypasses virtual dispatch. An unqualified call with the upcast sink would
  // pick the final overload, which dispatches back to this one and recurses without end.
  TavRpc::PropsResource::fetch_prop(static_cast<TavRpc::FetchPropResponses&>(sink), prop_id);
}

void PropsResource::fetch_meta(FetchPropResponses& sink, int32_t prop_id, int32_t meta_id) {
  TavRpc::PropsResource::fetch_meta(static_cast<TavRpc::FetchPropResponses&>(sink), prop_id, meta_id);
}

void PropsResource::put_prop(TavRpc::BasePropValue& value) {
  const int reason = is_supported(value.prop_id()) ? kReasonReadOnly : kReasonNotSupported;
  throw Kesh::TAVException(static_cast<Kesh::TAVException::tav_reason_code_t>(reason), Kesh::UMessage::nil,
                           nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

const std::set<int32_t>& PropsResource::supported_properties() const {
  // The set is built on the first call and shared by all objects from then on, which keeps the
  // returned reference valid after the call.
  static const std::set<int32_t> ids = TavRpc::PropsResource::supported_properties();
  return ids;
}

}  // namespace WqRpc
