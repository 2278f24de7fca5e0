// The reply of resolve_vob_object (procedure 9), after the leading FALSE: the object's target type (an enum;
// 0 for an object kind the program does not know), its database id (the dbid form) and its oid.
#ifndef WQRPC_MESSAGES_RESOLVE_VOB_OBJECT_RESP_H
#define WQRPC_MESSAGES_RESOLVE_VOB_OBJECT_RESP_H

#include "platform/tbs/tbs_types.h"
#include "server/tav/tavrpc/xdr_object.h"

#include <cstdint>

namespace WqRpc {

class ResolveVobObjectResp : public TavRpc::XdrObject {
 public:
  ResolveVobObjectResp(int kind, uint32_t dbid, const tbs_oid_t& oid) : kind_(kind), dbid_(dbid), oid_(oid) {}
  // Encoding only.
  bool_t xdr(XDR* xdrs) override;

 private:
  int kind_;
  uint32_t dbid_;
  tbs_oid_t oid_;
};

}  // namespace WqRpc

#endif
