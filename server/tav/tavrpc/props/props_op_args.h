// The framework body of the property requests (fetch_props, put_props, make_resource): after the program's
// own header and target, the requested items, the request's dynamic property names and the options.
//
// Wire form of the body (decoded only):
//   int n, then the n items of the subclass (property requests or values)
//   int m, then m pairs: a namespace abbreviation as the tag vocabulary writes it ("TEAM:"), a local name;
//          the i-th pair (from 0) is the property 1000000 + i
//   the subclass's options
// A count of 0 or less is an empty list. A count the rest of the call record cannot hold fails the decode
// before any room is made for it, as does any failed read.
//
// The program joins this class to its own request header and target through the virtual bases.
#ifndef TAVRPC_PROPS_PROPS_OP_ARGS_H
#define TAVRPC_PROPS_PROPS_OP_ARGS_H

#include "server/tav/common/dynamic_prop_table.h"
#include "server/tav/tavrpc/xdr_object.h"

namespace TavRpc {

class PropsResource;

using TavCommon::DynamicPropTable;
// (namespace, local name) of one dynamic property name.
typedef DynamicPropTable::Entry DynamicPropName;

class PropsOpArgs : public virtual ContextArg, public virtual GenericOpArgs {
 public:
  PropsOpArgs();
  ~PropsOpArgs() override;

  // The target, then the body.
  bool_t xdr_operation(XDR* xdrs) override;

  // The provider of the request's target, owned by the caller.
  virtual PropsResource* make_props_resource() = 0;
  // A flag of the program's request header.
  virtual bool_t xdr_domain_bool(XDR* xdrs) = 0;
  // The `count` items of the subclass.
  virtual bool_t xdr_props(XDR* xdrs, int32_t count) = 0;
  // `count` pairs into the dynamic property names.
  virtual bool_t xdr_dynamic_props_names(XDR* xdrs, int32_t count);
  // The options after the names.
  virtual bool_t xdr_options(XDR* xdrs) = 0;
  // The body: both counted lists, then the options.
  virtual bool_t xdr_props_op(XDR* xdrs);

  const DynamicPropTable& dynamic_props() const { return dynamic_props_; }

 private:
  DynamicPropTable dynamic_props_;
};

}  // namespace TavRpc

#endif
