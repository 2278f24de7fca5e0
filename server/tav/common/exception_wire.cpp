/*
 * Writes an exception and its causes depth first as one error body. xdr_error_reply puts the TRUE
 * flag in front and calls xdr_exception, which has xdr_tav_exception write the common part and
 * then adds the kind; xdr_tav_exception calls xdr_exception again for each cause. The first failed
 * write ends the whole chain with false, and what was written before it stays in the stream.
 */
#include "server/tav/common/exception_wire.h"

#include "server/tav/common/text_xdr.h"

#include <map>

#include "lib/pellutil/resource.h"
#include "lib/pellutil/tav_exception.h"

namespace TavCommon {

namespace {

constexpr enum_t kNoResource = -1;

// The map is built at first use, so registering works even from a static initialiser that runs
// early.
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

bool xdr_tav_exception(XDR* xdrs, const Kesh::TAVException* exception, const ExceptionWireForm& form) {
  enum_t reason = static_cast<enum_t>(exception->tav_reason_code());
  if (!xdr_enum(xdrs, &reason)) {
    return false;
  }
  const char* locale = form.locale != nullptr ? form.locale() : nullptr;
  Kesh::UString message = exception->message().message_string(locale);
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
    // A resource whose kind has no registered encoder is written just like no resource at all.
    enum_t none = kNoResource;
    if (!xdr_enum(xdrs, &none)) {
      return false;
    }
  }
  int count = static_cast<int>(exception->causes().size());
  if (!xdr_int(xdrs, &count)) {
    return false;
  }
  // Each cause's kind and kind fields go out before the parent's own, which follow only after the
  // last cause.
  for (const Kesh::TAVException* cause : exception->causes()) {
    if (!xdr_exception(xdrs, cause, form)) {
      return false;
    }
  }
  return true;
}

bool xdr_exception(XDR* xdrs, const Kesh::TAVException* exception, const ExceptionWireForm& form) {
  if (xdrs->x_op == XDR_DECODE) {
    return false;
  }
  if (xdrs->x_op == XDR_FREE) {
    return true;
  }
  if (!xdr_tav_exception(xdrs, exception, form)) {
    return false;
  }
  // The kind has a place in every body, so a form without the callback still writes 0.
  enum_t kind = form.kind != nullptr ? form.kind(*exception) : 0;
  if (!xdr_enum(xdrs, &kind)) {
    return false;
  }
  return form.kind_fields == nullptr || form.kind_fields(xdrs, *exception);
}

bool_t xdr_error_reply(XDR* xdrs, const Kesh::TAVException* exception, const ExceptionWireForm& form) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      bool is_error = true;
      if (!xdr_byte_bool(xdrs, &is_error)) {
        return 0;
      }
      return xdr_exception(xdrs, exception, form) ? 1 : 0;
    }
    case XDR_DECODE: return 0;
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace TavCommon
