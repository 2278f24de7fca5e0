// Arguments of make_resource (procedure 12): the put request (put_props_args.h) read through the plain
// request header. Decoded only.
//
// Wire form: the ARM correlator (no domain flag follows); the parent (type and target); the kind to make
// (an enum, a target type); int n and n option words (texts; a count of 0 or less is none, a count the rest
// of the call record cannot hold fails the decode before any room is made); then the framework's put body:
// the property values, the dynamic property names and the two put flags.
//
// A kind without a creator decodes like any other; the handler refuses it. The request's ARM context is
// the parent's URI.
#ifndef WQRPC_MESSAGES_MAKE_RESOURCE_ARGS_H
#define WQRPC_MESSAGES_MAKE_RESOURCE_ARGS_H

#include "server/tav/wqrpc/messages/put_props_args.h"

#include <vector>

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class MakeResourceArgs : public PutPropsArgs {
 public:
  MakeResourceArgs();
  ~MakeResourceArgs() override;

  // The correlator, then the fields.
  bool_t xdr(XDR* xdrs) override;
  bool omits_correlator() const override;
  bool_t xdr_operation(XDR* xdrs) override;

  int resource_type() const { return resource_type_; }
  int option_count() const { return static_cast<int>(options_.size()); }
  const std::vector<Kesh::UString>& options() const { return options_; }

 private:
  int resource_type_ = ARG_NONE;
  std::vector<Kesh::UString> options_;
};

}  // namespace WqRpc

#endif
