// The reply of get_all_views (procedure 8), after the leading FALSE: the view tags of the default region,
// read from the registry while the reply is encoded.
//
//   region name (text); then per entry: TRUE, flags (enum: 1 tag, +2 view uuid known), the tag in the
//   canonical form (text), the view uuid, `incomplete` (bool: flags is not 3) and, when incomplete, the
//   not-found exception carrying the messages the registry reported for the entry's batch; then FALSE. An
//   entry with neither tag nor uuid is left out. A registry walk that fails part way ends instead with one
//   more entry: TRUE, 0, "", a nil uuid, TRUE and the internal-error exception carrying the messages of the
//   whole listing. The encoding fails (a system error) when the default region cannot be read.
#ifndef WQRPC_MESSAGES_GET_ALL_VIEWS_RESP_H
#define WQRPC_MESSAGES_GET_ALL_VIEWS_RESP_H

#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

class GetAllViewsResp : public TavRpc::XdrObject {
 public:
  // Encoding only.
  bool_t xdr(XDR* xdrs) override;
};

}  // namespace WqRpc

#endif
