// The arguments of get_wq_region (procedure 22): the ARM correlator and nothing else; bytes after it are not
// read.
#ifndef WQRPC_MESSAGES_GET_WQ_REGION_ARGS_H
#define WQRPC_MESSAGES_GET_WQ_REGION_ARGS_H

#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

class GetWqRegionArgs : public TavRpc::ArmCorrelatorArg {
 public:
  // Decoding only.
  bool_t xdr(XDR* xdrs) override;
};

}  // namespace WqRpc

#endif
