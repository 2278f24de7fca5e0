// The reply of bind_activity (procedure 24), with its own leading flag: FALSE and the bound activity as a
// repository object; or TRUE and the internal-error exception whose text is the failure's detail.
#ifndef WQRPC_MESSAGES_BIND_ACTIVITY_RESP_H
#define WQRPC_MESSAGES_BIND_ACTIVITY_RESP_H

#include "lib/pellutil/ustring.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "server/tav/tavrpc/xdr_object.h"

#include <cstdint>

namespace WqRpc {

class BindActivityResp : public TavRpc::XdrObject {
 public:
  // The activity is read as its repository's replica oid and its id at once: the handle it came with goes
  // with the call's arguments, before the reply is encoded.
  BindActivityResp(bool failed, const SUM_VobObject& activity, const Kesh::UString& detail);
  // Encoding only; false when an XDR write failed.
  bool_t xdr(XDR* xdrs) override;

  bool failed() const { return failed_; }

 private:
  bool failed_;
  bool known_ = false;  // the replica oid could be read
  tbs_oid_t replica_;
  uint32_t dbid_ = 0;
  Kesh::UString detail_;
};

}  // namespace WqRpc

#endif
