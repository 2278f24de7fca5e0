#include "server/tav/zrrpc/resource_encoder.h"

#include "server/tav/zrrpc/target_resource_arg.h"

namespace ZrRpc {

namespace {

// The wire resource type of each reference type from 29 to 48. Two values repeat on purpose: clients
// decode a report format as a report (39 -> 37) and a form as an action (41 -> 39).
const int kWireTypes[] = {
    28,  // 29 DBSET
    29,  // 30 USERDB
    30,  // 31 RECTYPE
    31,  // 32 RECORD
    -1,  // 33 none: not sent
    33,  // 34 REPLICA
    34,  // 35 FIELDDEF
    35,  // 36 QUERY
    36,  // 37 query folder
    37,  // 38 report
    37,  // 39 report format
    39,  // 40 ACTION
    39,  // 41 FORM
    41,  // 42 HOOK
    42,  // 43 DYNAMIC_LIST
    43,  // 44 ATTACHMENT
    44,  // 45 ATTACHMENT_FOLDER
    45,  // 46 CURRENT_USER
    46,  // 47 USER
    47,  // 48 GROUP
};

}  // namespace

int wire_resource_type(int type) {
  if (type < RT_DBSET || type > RT_GROUP) {
    return -1;
  }
  return kWireTypes[type - RT_DBSET];
}

bool ZrRpcResourceEncoder::encode(XDR* xdrs, const Kesh::Resource* resource) {
  const TargetResourceArg* target = dynamic_cast<const TargetResourceArg*>(resource);
  if (target == nullptr) {
    return false;
  }
  int wire_type = wire_resource_type(target->resource_type());
  if (wire_type < 0) {
    return false;
  }
  enum_t value = wire_type;
  if (!xdr_enum(xdrs, &value)) {
    return false;
  }
  return const_cast<TargetResourceArg*>(target)->xdr(xdrs) != 0;
}

}  // namespace ZrRpc
