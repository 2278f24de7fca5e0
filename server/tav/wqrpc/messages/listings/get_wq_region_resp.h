// The reply of get_wq_region (procedure 22), with its own leading flag: FALSE and the default region's name;
// or TRUE and the not-found exception (reason 53) with program message 69 carrying the messages the
// registry reported.
#ifndef WQRPC_MESSAGES_GET_WQ_REGION_RESP_H
#define WQRPC_MESSAGES_GET_WQ_REGION_RESP_H

#include "server/tav/tavrpc/xdr_object.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class GetWqRegionResp : public TavRpc::XdrObject {
 public:
  GetWqRegionResp(bool failed, const Kesh::UString& region, const Kesh::UString& detail)
      : failed_(failed), region_(region), detail_(detail) {}
  // Encoding only.
  bool_t xdr(XDR* xdrs) override;

 private:
  bool failed_;
  Kesh::UString region_;
  Kesh::UString detail_;
};

}  // namespace WqRpc

#endif
