// The reply of put_props (and the base of make_resource's reply): while it is encoded, each value goes to
// the provider's put_prop and its result is written at once.
//
// Body, after the reply's is-error FALSE: for each value TRUE, then a boolean that tells whether an error
// follows and, when it does, the error body; then FALSE; then the provider's state part. A value a checked
// accessor already consumed (used) is not applied again and is answered without an error. A provider's
// Kesh::TAVException is that value's error; the values after it are still applied. Any other exception
// leaves the encoding.
//
// Aborted puts: a value the provider marks failed (or any value after one) stops the put. The values from
// the first failed one on are then answered together at the end, each with its own error; a value without
// one gets a reason-26 error when some value failed with an error of its own. When none did, the
// provider's abort_put_props is called with the failed values, and an error it raises becomes the first
// failed value's.
#ifndef TAVRPC_PROPS_PUT_PROPS_ITER_H
#define TAVRPC_PROPS_PUT_PROPS_ITER_H

#include "server/tav/tavrpc/props/props_op_iter.h"

#include <vector>

namespace TavRpc {

class BasePropValue;

class PutPropsIter : public PropsOpIter {
 public:
  // Takes the provider; the values stay with the arguments, which outlive the reply.
  PutPropsIter(PropsResource* provider, const std::vector<BasePropValue*>* values, bool register_callback);
  ~PutPropsIter() override;

  // Encoding only; freeing does nothing. False when a write fails.
  bool_t xdr(XDR* xdrs) override;

  bool register_callback() const { return register_callback_; }

 protected:
  const std::vector<BasePropValue*>* values_;
  bool register_callback_;
};

}  // namespace TavRpc

#endif
