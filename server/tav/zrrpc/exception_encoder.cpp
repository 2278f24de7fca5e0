/*
 * Fits the shared error-body writer to this server. Both writers pass the same table of three
 * functions, through which the shared code gets the message locale, the exception kind and the
 * fields of that kind.
 */
#include "server/tav/zrrpc/exception_encoder.h"

#include "server/tav/zrrpc/client_locale.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

namespace {

enum_t kind_of(const Kesh::TAVException& exception) {
  const ZrRpcException* own = dynamic_cast<const ZrRpcException*>(&exception);
  return own != nullptr ? own->exception_kind() : ZrRpcException::KIND_PLAIN;
}

// An exception outside the ZrRpcException family has no fields, which counts as success. This has
// to agree with kind_of, which gives the same exceptions KIND_PLAIN.
bool kind_fields(XDR* xdrs, const Kesh::TAVException& exception) {
  const ZrRpcException* own = dynamic_cast<const ZrRpcException*>(&exception);
  return own == nullptr || own->xdr_fields(xdrs);
}

}  // namespace

const TavCommon::ExceptionWireForm& exception_wire_form() {
  // Messages go out in the locale of the client whose call this thread serves.
  static const TavCommon::ExceptionWireForm form = {tavrpc_abstract_get_client_locale, kind_of, kind_fields};
  return form;
}

bool xdr_exception(XDR* xdrs, const Kesh::TAVException* exception) {
  return TavCommon::xdr_exception(xdrs, exception, exception_wire_form());
}

bool xdr_tav_exception(XDR* xdrs, const Kesh::TAVException* exception) {
  return TavCommon::xdr_tav_exception(xdrs, exception, exception_wire_form());
}

}  // namespace ZrRpc
