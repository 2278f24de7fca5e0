#include "server/tav/zrrpc/props/fetch_prop_responses.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/property_value_marshalling_exception.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/zr_exceptions.h"

namespace ZrRpc {

namespace {

constexpr int kReasonRuntime = 39;
constexpr int kMsgUnexpectedException = 47;

// The one boundary of both perform operations. `traced` says whether the converted failures are traced.
// The fetch is taken by reference: a copy of its captures would be stored word by word and read back
// whole, which the processor cannot forward.
template <class Fetch>
void fetch_guarded(const Fetch& fetch, bool traced) {
  try {
    fetch();
  } catch (const PropertyValueMarshallingException&) {
    // A refused write of the stream ends the reply; it is no property's error.
    throw;
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgUnexpectedException, Kesh::UMessage::Arg::nil);
  } catch (const ZRException& e) {
    Kesh::TAVException converted(
        kReasonRuntime, Kesh::UMessage(zrrpc_catalogue, kMsgUnexpectedException, core_exception_text(e)),
        nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
    if (traced) {
      trace_exception("FetchPropResponses::perform_fetch_prop, ZRException: ", converted);
    }
    throw converted;
  } catch (...) {
    // The provider's own reason and message do not pass (a provider that wants a property error of its own
    // writes it with property_error); the message's argument is the empty text.
    Kesh::TAVException converted(kReasonRuntime,
                                 Kesh::UMessage(zrrpc_catalogue, kMsgUnexpectedException, Kesh::UString()),
                                 nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
    if (traced) {
      trace_exception("FetchPropResponses::perform_fetch_prop ... : ", converted);
    }
    throw converted;
  }
}

}  // namespace

FetchPropResponses::~FetchPropResponses() = default;

void FetchPropResponses::perform_fetch_prop(PropsResource* provider, int id) {
  fetch_guarded([&] { provider->fetch_prop(*this, id); }, true);
}

void FetchPropResponses::perform_fetch_prop_meta(PropsResource* provider, int id, int meta) {
  fetch_guarded([&] { provider->fetch_prop_meta(*this, id, meta); }, false);
}

void FetchPropResponses::record_om_ustring(const std::u16string& value) {
  record_ustring(from_om_text(value));
}

void FetchPropResponses::record_om_cstring(const std::u16string& value) {
  record_cstring(from_om_text(value));
}

void FetchPropResponses::record_om_time_value(const std::u16string& core_time) {
  record_time_value(from_om_text(core_time));
}

void FetchPropResponses::record_om_record_name_selector(const std::u16string& record_type_name,
                                                        const std::u16string& record_name,
                                                        long record_type_id,
                                                        const std::u16string& record_id) {
  record_record_name_selector(from_om_text(record_type_name), from_om_text(record_name),
                              to_ustring(record_type_id), from_om_text(record_id));
}

}  // namespace ZrRpc
