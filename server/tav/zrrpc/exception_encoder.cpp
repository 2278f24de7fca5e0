#include "server/tav/zrrpc/exception_encoder.h"

#include "server/tav/zrrpc/client_locale.h"
#include "server/tav/zrrpc/resource_encoder.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <map>

#include "lib/pellutil/resource.h"
#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

namespace {

constexpr enum_t kNoResource = -1;

std::map<int, ResourceEncoder*>& encoders() {
  static std::map<int, ResourceEncoder*> registry;
  return registry;
}

ResourceEncoder* encoder_for(int kind) {
  const std::map<int, ResourceEncoder*>& registry = encoders();
  auto found = registry.find(kind);
  return found != registry.end() ? found->second : nullptr;
}

}  // namespace

ResourceEncoder::~ResourceEncoder() = default;

void register_resource_encoder(int kind, ResourceEncoder* encoder) { encoders().emplace(kind, encoder); }

bool xdr_tav_exception(XDR* xdrs, const Kesh::TAVException* exception) {
  enum_t reason = static_cast<enum_t>(exception->tav_reason_code());
  if (!xdr_enum(xdrs, &reason)) {
    return false;
  }
  Kesh::UString message = exception->message().message_string(tavrpc_abstract_get_client_locale());
  if (!xdr_ustring(xdrs, &message)) {
    return false;
  }
  const Kesh::Resource* resource = exception->resource();
  ResourceEncoder* encoder = resource != nullptr ? encoder_for(resource->kind()) : nullptr;
  if (encoder != nullptr) {
    if (!encoder->encode(xdrs, resource)) {
      return false;
    }
  } else {
    enum_t none = kNoResource;
    if (!xdr_enum(xdrs, &none)) {
      return false;
    }
  }
  int count = static_cast<int>(exception->causes().size());
  if (!xdr_int(xdrs, &count)) {
    return false;
  }
  for (const Kesh::TAVException* cause : exception->causes()) {
    if (!xdr_exception(xdrs, cause)) {
      return false;
    }
  }
  return true;
}

bool xdr_exception(XDR* xdrs, const Kesh::TAVException* exception) {
  if (xdrs->x_op == XDR_DECODE) {
    return false;
  }
  if (xdrs->x_op == XDR_FREE) {
    return true;
  }
  if (!xdr_tav_exception(xdrs, exception)) {
    return false;
  }
  const ZrRpcException* own = dynamic_cast<const ZrRpcException*>(exception);
  enum_t kind = own != nullptr ? own->exception_kind() : ZrRpcException::KIND_PLAIN;
  if (!xdr_enum(xdrs, &kind)) {
    return false;
  }
  return own == nullptr || own->xdr_fields(xdrs);
}

}  // namespace ZrRpc
