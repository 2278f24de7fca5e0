// The reply of resolve_view (procedure 21), with its own leading flag: FALSE, the region, the view tag in the
// canonical form and the view uuid; or TRUE and the not-found exception (reason 53) with program message 22
// naming what the client asked for.
#ifndef WQRPC_MESSAGES_RESOLVE_VIEW_RESP_H
#define WQRPC_MESSAGES_RESOLVE_VIEW_RESP_H

#include "server/tav/tavrpc/xdr_object.h"

#include "lib/pellutil/oid.h"
#include "lib/pellutil/ustring.h"

namespace WqRpc {

class ResolveViewResp : public TavRpc::XdrObject {
 public:
  // A found view.
  ResolveViewResp(const Kesh::UString& region, const Kesh::UString& tag, const Kesh::Oid& view_uuid);
  // Nothing found; `name` names what was asked for.
  explicit ResolveViewResp(const Kesh::UString& name);
  // Encoding only.
  bool_t xdr(XDR* xdrs) override;

 private:
  bool not_found_;
  Kesh::UString region_;
  Kesh::UString tag_;
  Kesh::Oid view_uuid_;
};

}  // namespace WqRpc

#endif
