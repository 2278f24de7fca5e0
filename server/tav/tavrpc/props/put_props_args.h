// The framework's part of a put_props request: the values to set and the put options.
//
// Values: n times an enum property id, an enum value-type code and the payload of the value's class, made
// by the value factory xdr_value; each value is kept in order and deleted with the arguments.
// Options: bool atomic, bool register_callback.
//
// The framework's factory: 100001 and 100007 PropValue<Kesh::UString>; 100002 and 100015 BasePropValue;
// 100003 PropValue<tavrpc_xml_tag_id_t>; 100006 PropValue<bool>; 100019 PropValue<XmlPropValue>; 100021
// ListPropValue<Kesh::UString>. Any other code makes no value and fails the decode. A program's factory
// handles its own codes first and defers to this one.
#ifndef TAVRPC_PROPS_PUT_PROPS_ARGS_H
#define TAVRPC_PROPS_PUT_PROPS_ARGS_H

#include "server/tav/tavrpc/props/props_op_args.h"

#include <vector>

namespace TavRpc {

class BasePropValue;

class PutPropsArgs : public virtual PropsOpArgs {
 public:
  PutPropsArgs();
  // Deletes every value.
  ~PutPropsArgs() override;

  bool_t xdr_props(XDR* xdrs, int32_t count) override { return xdr_values(xdrs, count); }
  // atomic, then register_callback.
  bool_t xdr_options(XDR* xdrs) override;

  // Makes the value of the code (null for a code without a class) and decodes its payload; the value is
  // handed out even when its payload fails, and the answer is the payload's result.
  virtual bool_t xdr_value(XDR* xdrs, int32_t prop_id, int32_t value_type, BasePropValue** value);

  bool_t xdr_values(XDR* xdrs, int32_t count);

  const std::vector<BasePropValue*>& values() const { return values_; }
  bool atomic() const { return atomic_; }
  bool register_callback() const { return register_callback_; }

 private:
  std::vector<BasePropValue*> values_;
  bool atomic_ = false;
  bool register_callback_ = false;
};

}  // namespace TavRpc

#endif
