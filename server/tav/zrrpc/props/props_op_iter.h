// The base of the replies of property requests: it owns the request's property provider and, while the reply
// is encoded, the stream and whether further entries follow.
#ifndef ZRRPC_PROPS_OP_ITER_H
#define ZRRPC_PROPS_OP_ITER_H

#include "server/tav/zrrpc/xdr_object.h"

#include <memory>

namespace ZrRpc {

class PropsResource;

class PropsOpIter : public XdrObject {
 public:
  // Takes the provider.
  explicit PropsOpIter(PropsResource* provider);
  // Deletes the provider.
  ~PropsOpIter() override;
  PropsOpIter(const PropsOpIter&) = delete;
  PropsOpIter& operator=(const PropsOpIter&) = delete;

  PropsResource* provider() const { return provider_.get(); }

 protected:
  std::unique_ptr<PropsResource> provider_;
  // The stream being encoded, stored when xdr starts.
  XDR* stream_;
  // Written before each entry: whether one follows.
  bool more_;
};

}  // namespace ZrRpc

#endif
