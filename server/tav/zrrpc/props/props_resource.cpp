#include "server/tav/zrrpc/props/props_resource.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/property_value_marshalling_exception.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/zr_exceptions.h"

namespace ZrRpc {

namespace {

// Reasons of the base put: the property is known but cannot be set here, or it is not known at all.
constexpr int kReasonNotSettable = 9;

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

PropsResource::PropsResource(LoginSession* login_session)
    : login_session_(login_session), fetch_option_(0), option_(0) {}

PropsResource::~PropsResource() = default;

void PropsResource::set_fetch_option(int option) { fetch_option_ = option; }

void PropsResource::fetch_common_prop(FetchPropResponses& responses, int prop_id) {
  if (prop_id == PROP_ALL_PUBLIC_PROPERTY_NAMES) {
    responses.start_list_property_values(FVT_PROPERTY_NAME);
    for (int id : supported_props()) {
      if (Kesh::XmlTag::lookup(static_cast<Kesh::XmlTag::Id>(id)).ns_id() != Kesh::XmlTag::NS_TEAMPVT) {
        responses.record_property_name(id);
      }
    }
    responses.end_list_property_values();
  } else if (prop_id == PROP_SUPPORTED_LIVE_PROPERTY_SET) {
    responses.start_list_property_values(FVT_PROPERTY_NAME);
    for (int id : supported_props()) {
      responses.record_property_name(id);
    }
    if (std::unique_ptr<std::vector<Kesh::UString>> names = dynamic_prop_names()) {
      for (const Kesh::UString& name : *names) {
        responses.record_property_name(name);
      }
    }
    responses.end_list_property_values();
  } else {
    responses.unsupported_property();
  }
}

void PropsResource::fetch_prop(FetchPropResponses& responses, int prop_id) {
  if (prop_id == PROP_PARENT_LIST) {
    responses.record_empty(Kesh::XmlTag::MPT_RESOURCE_LIST);
  } else {
    fetch_common_prop(responses, prop_id);
  }
}

void PropsResource::put_prop(BasePropValue* value) {
  const int reason = supports_prop(value->prop_id()) ? kReasonNotSettable : REASON_UNSUPPORTED_PROPERTY;
  raise_reason(reason);
}

void PropsResource::complete_put_props(const std::vector<BasePropValue*>& /*values*/) {}

void PropsResource::dynamic_props(const DynamicPropNames& names) { dynamic_props_ = names; }

const DynamicPropName& PropsResource::dynamic_prop_entry(int prop_id) const {
  static const DynamicPropName no_entry(Kesh::XmlTag::NO_NS, Kesh::UString());
  const DynamicPropName* entry = dynamic_props_.find(prop_id);
  return entry != nullptr ? *entry : no_entry;
}

std::unique_ptr<std::vector<Kesh::UString>> PropsResource::dynamic_prop_names() { return nullptr; }

bool PropsResource::supports_prop(int prop_id) const { return supported_props().count(prop_id) != 0; }

void PropsResource::fetch_prop_meta(FetchPropResponses& responses, int prop_id, int meta_id) {
  if (meta_id == Kesh::XmlTag::MPN_VALUE) {
    fetch_prop(responses, prop_id);
  } else {
    responses.unsupported_property();
  }
}

void PropsResource::start_put_props() {}

void PropsResource::end_put_props() {}

bool_t PropsResource::xdr_state(XDR* xdrs) {
  bool has_state = false;
  int count = 0;
  return xdr_cpp_bool(xdrs, &has_state) && xdr_int(xdrs, &count);
}

std::string PropsResource::describe() const { return std::string(); }

const std::set<int>& PropsResource::supported_props() const {
  static const std::set<int> props = {PROP_PARENT_LIST, PROP_REPO_URI, PROP_SUPPORTED_LIVE_PROPERTY_SET};
  return props;
}

Kesh::UString PropsResource::repository_name() const {
  return login_session_ != nullptr ? login_session_->repository_name() : Kesh::UString();
}

// The responses' two perform operations live beside the provider they call, so the responses need not know
// it.

void FetchPropResponses::perform_fetch_prop(PropsResource* provider, int id) {
  fetch_guarded([&] { provider->fetch_prop(*this, id); }, true);
}

void FetchPropResponses::perform_fetch_prop_meta(PropsResource* provider, int id, int meta) {
  fetch_guarded([&] { provider->fetch_prop_meta(*this, id, meta); }, false);
}

}  // namespace ZrRpc
