// The reply of resolve_vob (procedure 20), with its own leading flag: FALSE, the region, the VOB tag in the
// canonical form, the replica oid and the family oid; or TRUE and the not-found exception (reason 53) with
// program message 1 naming what the client asked for.
#ifndef WQRPC_MESSAGES_RESOLVE_VOB_RESP_H
#define WQRPC_MESSAGES_RESOLVE_VOB_RESP_H

#include "server/tav/tavrpc/xdr_object.h"

#include "lib/pellutil/oid.h"
#include "lib/pellutil/ustring.h"

namespace WqRpc {

class ResolveVobResp : public TavRpc::XdrObject {
 public:
  // A found repository.
  ResolveVobResp(const Kesh::UString& region, const Kesh::UString& tag, const Kesh::Oid& replica_oid,
                 const Kesh::Oid& family_oid);
  // Nothing found; `name` names what was asked for.
  explicit ResolveVobResp(const Kesh::UString& name);
  // Encoding only.
  bool_t xdr(XDR* xdrs) override;

 private:
  bool not_found_;
  Kesh::UString region_;
  Kesh::UString tag_;
  Kesh::Oid replica_oid_;
  Kesh::Oid family_oid_;
};

}  // namespace WqRpc

#endif
