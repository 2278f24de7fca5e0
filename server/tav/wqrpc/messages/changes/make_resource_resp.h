// The reply of make_resource (procedure 12), after the encoder's FALSE: the put reply of the request's
// values over the new object's provider (put_props_iter.h: the values a creator already used are answered
// without being applied again), then, when that part was written, the new object as a repository object
// (the replica oid of its repository, then its dbid).
#ifndef WQRPC_MESSAGES_MAKE_RESOURCE_RESP_H
#define WQRPC_MESSAGES_MAKE_RESOURCE_RESP_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/tavrpc/props/put_props_iter.h"

#include <vector>

namespace WqRpc {

class MakeResourceResp : public TavRpc::PutPropsIter {
 public:
  // Takes the provider; the values stay with the arguments, which outlive the reply.
  MakeResourceResp(const SUM_NamedObject& created, TavRpc::PropsResource* provider,
                   const std::vector<TavRpc::BasePropValue*>* values, bool register_callback);
  ~MakeResourceResp() override;

  // Encoding only; false when a write fails.
  bool_t xdr(XDR* xdrs) override;

  const SUM_NamedObject& created() const { return created_; }

 private:
  SUM_NamedObject created_;
};

}  // namespace WqRpc

#endif
