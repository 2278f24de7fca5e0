// How a Kesh::TAVException travels to a client, and the process-wide registry of resource encoders through
// which an exception writes the resource it names.
//
// Error body, in wire order: reason code (enum), message (string, formatted in the server's locale for
// replies), the resource as its kind's encoder writes it or the enum -1, the number of causes (int), each
// cause as a complete error body, the exception kind (enum) and the fields of that kind. Each server says
// through its ExceptionWireForm which locale its messages take and which kinds its exceptions have.
#ifndef TAVCOMMON_EXCEPTION_WIRE_H
#define TAVCOMMON_EXCEPTION_WIRE_H

#include "lib/tavrpcsvc/xdr/xdr.h"

namespace Kesh {
class Resource;
class TAVException;
}  // namespace Kesh

namespace TavCommon {

// Writes the resources of one resource kind.
class ResourceEncoder {
 public:
  virtual ~ResourceEncoder();
  // Writes one resource; returns success.
  virtual bool encode(XDR* xdrs, const Kesh::Resource* resource) = 0;
};

// Enters the encoder for a resource kind; the first encoder of a kind stays. Called during start-up only,
// before any call is served; the registry does not own the encoders, which live until the process ends.
void register_resource_encoder(int kind, ResourceEncoder* encoder);

// What differs between the servers' error bodies.
struct ExceptionWireForm {
  // The locale name the message is formatted in (null or empty: the catalogue in force on the server).
  const char* (*locale)();
  // The exception's kind, and the kind's fields after it; 0 and nothing for an exception of no own kind.
  enum_t (*kind)(const Kesh::TAVException& exception);
  bool (*kind_fields)(XDR* xdrs, const Kesh::TAVException& exception);
};

// Writes the reason, message, resource, cause count and causes of an error body.
bool xdr_tav_exception(XDR* xdrs, const Kesh::TAVException* exception, const ExceptionWireForm& form);

// Writes one complete error body. Decoding fails at once (a server never reads error bodies); freeing
// succeeds and does nothing.
bool xdr_exception(XDR* xdrs, const Kesh::TAVException* exception, const ExceptionWireForm& form);

// The error form of a reply or of a result that reports its own failure: TRUE and then the error body. Only
// encodes; freeing succeeds, decoding fails.
bool_t xdr_error_reply(XDR* xdrs, const Kesh::TAVException* exception, const ExceptionWireForm& form);

}  // namespace TavCommon

#endif
