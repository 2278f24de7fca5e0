// The part of a request that acts on one target: the target type (an enum), then the target read with that
// type (target_resource_arg.h). A request with two targets holds a second GenericOpArgs as a member. Only
// ever decoded: the argument object owns what it decoded and releases it in its destructor. The framework's
// base is virtual, so that the property requests join it with the framework's property body.
#ifndef WQRPC_MESSAGES_GENERIC_OP_ARGS_H
#define WQRPC_MESSAGES_GENERIC_OP_ARGS_H

#include "server/tav/tavrpc/xdr_object.h"
#include "server/tav/wqrpc/targets/target_resource_arg.h"

namespace WqRpc {

class GenericOpArgs : public virtual TavRpc::GenericOpArgs {
 public:
  GenericOpArgs() = default;
  GenericOpArgs(const GenericOpArgs& other) = default;
  GenericOpArgs& operator=(const GenericOpArgs& other) = default;
  ~GenericOpArgs() override;

  // Reads the type and the target; false on any other direction.
  bool_t xdr_target(XDR* xdrs) override;
  // Reads the context type and a fresh context target (whose own type stays 0); false on any other
  // direction.
  bool_t xdr_wq_context(XDR* xdrs);

  int type() const { return type_; }
  TargetResourceArg& target() { return target_; }
  const TargetResourceArg& target() const { return target_; }
  // The view of the target (an ARG_VIEW target).
  SUM_View target_view();

 private:
  int type_ = ARG_NONE;
  TargetResourceArg target_;
};

}  // namespace WqRpc

#endif
