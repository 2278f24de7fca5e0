// The error body of wqrpc's framework: the shared form (server/tav/common/exception_wire.h) with the message
// in the locale the program's hook names, and the kinds of the TavRpcException family (every one of them 0
// with no fields). Also the registry of resource encoders, one per resource kind.
//
// Error body, in wire order: reason code (enum), message (string), the resource as its kind's encoder writes
// it or the enum -1 (no resource, or no encoder for its kind), the number of causes (int), each cause as a
// complete error body, the exception kind (enum) and the fields of that kind. A complete error reply with
// reason R, message M, no resource and no causes: TRUE, R, length of M, M padded, -1, 0, 0.
#ifndef TAVRPC_EXCEPTION_ENCODER_H
#define TAVRPC_EXCEPTION_ENCODER_H

#include "server/tav/common/exception_wire.h"

#include "lib/tavrpcsvc/xdr/xdr.h"

namespace Kesh {
class Resource;
class TAVException;
}  // namespace Kesh

namespace TavRpc {

// Writes the resources of one kind.
class ResourceEncoder : public TavCommon::ResourceEncoder {
 public:
  // Writes the resource; returns the XDR success flag.
  virtual bool xdr_resource(XDR* xdrs, const Kesh::Resource* resource) = 0;

 private:
  bool encode(XDR* xdrs, const Kesh::Resource* resource) final { return xdr_resource(xdrs, resource); }
};

// Adds the pair to the registry; a kind that has an encoder keeps the first. Start-up only.
void register_resource_encoder(int kind, ResourceEncoder* encoder);

// The locale the messages are formatted in; set once by start-up from the program's hook (none: the
// catalogue in force on the server).
void set_exception_locale_hook(const char* (*locale)());

// The reason, message, resource, cause count and causes.
bool xdr_tav_exception(XDR* xdrs, const Kesh::TAVException* exception);
// Decode: false; free: true; encode: the body, then the kind part.
bool xdr_exception(XDR* xdrs, const Kesh::TAVException* exception);
// A whole error reply: free: true; decode: false; encode: TRUE, then xdr_exception. The exception comes as
// the object of an XDR routine.
bool_t xdr_error_reply(XDR* xdrs, void* exception);

// The error item alone (100013 and the error body), for a reply whose stream is taken over: encoding
// writes it, decoding fails, freeing succeeds.
bool_t xdr_property_error_item(XDR* xdrs, const Kesh::TAVException* exception);

}  // namespace TavRpc

#endif
