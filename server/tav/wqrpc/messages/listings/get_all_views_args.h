// The arguments of get_all_views (procedure 8): the ARM correlator and nothing else; bytes after it are not
// read.
#ifndef WQRPC_MESSAGES_GET_ALL_VIEWS_ARGS_H
#define WQRPC_MESSAGES_GET_ALL_VIEWS_ARGS_H

#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

class GetAllViewsArgs : public TavRpc::ArmCorrelatorArg {
 public:
  // Decoding only.
  bool_t xdr(XDR* xdrs) override;
};

}  // namespace WqRpc

#endif
