// The base of the replies of the property requests: it owns the request's property provider and, while
// the reply is encoded, the stream and whether another entry follows.
#ifndef TAVRPC_PROPS_PROPS_OP_ITER_H
#define TAVRPC_PROPS_PROPS_OP_ITER_H

#include "server/tav/tavrpc/xdr_object.h"

#include <memory>

namespace TavRpc {

class PropsResource;

class PropsOpIter : public XdrObject {
 public:
  // Takes the provider.
  explicit PropsOpIter(PropsResource* provider);
  // Deletes the provider.
  ~PropsOpIter() override;
  PropsOpIter(const PropsOpIter&) = delete;
  PropsOpIter& operator=(const PropsOpIter&) = delete;

  PropsResource* provider() const { return props_.get(); }

 protected:
  std::unique_ptr<PropsResource> props_;
  // The stream of the encoding in progress.
  XDR* stream_ = nullptr;
  bool more_ = false;
};

}  // namespace TavRpc

#endif
