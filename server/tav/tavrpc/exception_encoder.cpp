/*
 * Fits the shared exception writer of TavCommon to this framework. The encoding functions pass it
 * the same kForm, whose callbacks supply the locale, the kind number and the fields of that kind.
 * The locale hook is the one piece of state kept here; resource encoders go on to the registry in
 * TavCommon.
 */
#include "server/tav/tavrpc/exception_encoder.h"

#include "server/tav/common/fetch_value_type.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include <atomic>

#include "lib/pellutil/tav_exception.h"

namespace TavRpc {

namespace {

std::atomic<const char* (*)()> g_locale_hook{nullptr};

const char* locale() {
  // Loaded once, so the pointer tested is also the one called.
  const char* (*hook)() = g_locale_hook.load();
  return hook != nullptr ? hook() : nullptr;
}

enum_t kind_of(const Kesh::TAVException& exception) {
  const TavRpcException* own = dynamic_cast<const TavRpcException*>(&exception);
  return own != nullptr ? own->exception_kind() : 0;
}

bool kind_fields(XDR* xdrs, const Kesh::TAVException& exception) {
  const TavRpcException* own = dynamic_cast<const TavRpcException*>(&exception);
  // An exception outside the family has no fields, which counts as success; false would fail the
  // whole encoding.
  return own == nullptr || own->xdr_kind_fields(xdrs);
}

const TavCommon::ExceptionWireForm kForm = {locale, kind_of, kind_fields};

}  // namespace

void register_resource_encoder(int kind, ResourceEncoder* encoder) {
  TavCommon::register_resource_encoder(kind, encoder);
}

void set_exception_locale_hook(const char* (*hook)()) { g_locale_hook = hook; }

bool xdr_tav_exception(XDR* xdrs, const Kesh::TAVException* exception) {
  return TavCommon::xdr_tav_exception(xdrs, exception, kForm);
}

bool xdr_exception(XDR* xdrs, const Kesh::TAVException* exception) {
  return TavCommon::xdr_exception(xdrs, exception, kForm);
}

bool_t xdr_error_reply(XDR* xdrs, void* exception) {
  return TavCommon::xdr_error_reply(xdrs, static_cast<const Kesh::TAVException*>(exception), kForm);
}

bool_t xdr_property_error_item(XDR* xdrs, const Kesh::TAVException* exception) {
  if (xdrs->x_op == XDR_FREE) return 1;
  if (xdrs->x_op != XDR_ENCODE) return 0;
  // The code takes the place of the TRUE that opens an error reply.
  enum_t code = TavCommon::FVT_PROPERTY_ERROR;
  return xdr_enum(xdrs, &code) && xdr_exception(xdrs, exception);
}

}  // namespace TavRpc
