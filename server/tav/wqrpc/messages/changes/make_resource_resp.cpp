#include "server/tav/wqrpc/messages/changes/make_resource_resp.h"

#include "server/tav/wqrpc/targets/wqrpc_xdr.h"

namespace WqRpc {

MakeResourceResp::MakeResourceResp(const SUM_NamedObject& created, TavRpc::PropsResource* provider,
                                   const std::vector<TavRpc::BasePropValue*>* values, bool register_callback)
    : TavRpc::PutPropsIter(provider, values, register_callback), created_(created) {}

MakeResourceResp::~MakeResourceResp() = default;

bool_t MakeResourceResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  if (!TavRpc::PutPropsIter::xdr(xdrs)) return 0;
  // An interaction request during the put moved the rest of the reply to the stream of the resume call.
  return xdr_vob_object(stream_, created_);
}

}  // namespace WqRpc
