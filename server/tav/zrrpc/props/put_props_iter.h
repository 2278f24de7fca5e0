// The reply of put_props, and the part of the replies of mkresource, copy_query and create_user that applies
// the request's values to the object: while it is encoded, each value goes through the provider's put_prop
// and its result is written at once.
//
// Body, after the reply's leading FALSE: for each value in request order, TRUE and a boolean "failed" (TRUE
// followed by the error body of the failure); then FALSE; then the provider's state part. A value that fails
// does not stop the ones after it.
#ifndef ZRRPC_PUT_PROPS_ITER_H
#define ZRRPC_PUT_PROPS_ITER_H

#include "server/tav/zrrpc/props/props_op_iter.h"

#include <vector>

namespace ZrRpc {

class BasePropValue;

class PutPropsIter : public PropsOpIter {
 public:
  typedef std::vector<BasePropValue*> Values;

  // Takes the provider, which must not be null; the values stay with the request, which outlives the reply.
  PutPropsIter(PropsResource* provider, const Values* values, bool register_callback);
  ~PutPropsIter() override;

  // Only encodes. False on a failed write; the values applied before it stay applied.
  bool_t xdr(XDR* xdrs) override;

  bool register_callback() const { return register_callback_; }

 private:
  const Values* values_;
  bool register_callback_;
};

}  // namespace ZrRpc

#endif
