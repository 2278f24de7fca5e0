// The reply of bind_activity (procedure 24), with its own leading flag: FALSE and the bound activity as a
// repository object; or TRUE and the internal-error exception whose text is the failure's detail.
#ifndef WQRPC_MESSAGES_BIND_ACTIVITY_RESP_H
#define WQRPC_MESSAGES_BIND_ACTIVITY_RESP_H

#include "lib/pellutil/ustring.h"
#include "platform/vcstore/vob/sum_vob_object.h"
#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

class BindActivityResp : public TavRpc::XdrObject {
 public:
  BindActivityResp(bool failed, const SUM_VobObject& activity, const Kesh::UString& detail)
      : failed_(failed), activity_(activity), detail_(detail) {}
  // Encoding only; false when an XDR write failed.
  bool_t xdr(XDR* xdrs) override;

  bool failed() const { return failed_; }
  const SUM_VobObject& activity() const { return activity_; }

 private:
  bool failed_;
  SUM_VobObject activity_;
  Kesh::UString detail_;
};

}  // namespace WqRpc

#endif
