/*
 * Decodes the operations of a delivery request and describes the request for tracing and for ARM.
 * Each turn of the loop reads a flag, then a kind code, then lets the operation made for that kind
 * read its own body. The session from the request header supplies the database names.
 */
#include "server/tav/zrrpc/records/deliver_change_context_args.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

DeliverChangeContextArgs::~DeliverChangeContextArgs() { operations_.clear(); }

bool_t DeliverChangeContextArgs::xdr_body(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  for (;;) {
    bool more = false;
    if (!xdr_cpp_bool(xdrs, &more)) {
      return 0;
    }
    if (!more) {
      return 1;
    }
    enum_t kind = 0;
    if (!xdr_enum(xdrs, &kind)) {
      return 0;
    }
    std::unique_ptr<DeliverOperation> operation = make_deliver_operation(kind);
    if (!operation) {
      // The length of an unknown kind's body is not known, so the rest of the list could not be
      // found; the whole request is refused.
      raise_reason(REASON_INTERNAL_ERROR, Kesh::UMessage());
    }
    if (!operation->xdr(xdrs)) {
      return 0;
    }
    // Operations read before a later failure stay in the list, so the list counts as complete only
    // when the decode returned 1.
    operations_.push_back(std::move(operation));
  }
}

Kesh::UString DeliverChangeContextArgs::arm_uri() {
  AdSessionPtr session = ad_session_or_null();
  AdDatabaseDescPtr database = session ? session->GetSessionDatabase() : AdDatabaseDescPtr();
  if (!database) {
    return Kesh::UString();
  }
  return from_om_text(database->GetDatabaseSetName()) + utext("/") +
         from_om_text(database->GetDatabaseName());
}

std::string DeliverChangeContextArgs::trace_string() {
  return SessionArg::trace_string() + " :: (ops_size:" + std::to_string(operations_.size()) + ")";
}

}  // namespace ZrRpc
