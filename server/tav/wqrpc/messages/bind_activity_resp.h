// The reply of bind_activity (procedure 24), with its own leading flag: FALSE and the bound activity as a
// repository object (the replica oid of its repository, then its dbid); or TRUE and the internal-error
// exception (reason 40) whose text is the failure's detail.
#ifndef WQRPC_MESSAGES_BIND_ACTIVITY_RESP_H
#define WQRPC_MESSAGES_BIND_ACTIVITY_RESP_H

#include "platform/vcstore/vob/sum_vob_object.h"
#include "server/tav/tavrpc/xdr_object.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class BindActivityResp : public TavRpc::XdrObject {
 public:
  // The activity that was bound.
  explicit BindActivityResp(const SUM_VobObject& activity) : failed_(false), activity_(activity) {}
  // A failure reported inside the reply.
  explicit BindActivityResp(const Kesh::UString& detail) : failed_(true), detail_(detail) {}
  // Encoding only; false when a write fails (or the activity's repository cannot be read).
  bool_t xdr(XDR* xdrs) override;

  bool failed() const { return failed_; }
  const SUM_VobObject& activity() const { return activity_; }
  const Kesh::UString& detail() const { return detail_; }

 private:
  bool failed_;
  SUM_VobObject activity_;
  Kesh::UString detail_;
};

}  // namespace WqRpc

#endif
