// The request and reply of delete_state (procedure 2): the client frees the state items it holds by handle.
//
// Request: ARM correlator, count (int), that many handles. Reply: per handle, in request order, one boolean:
// true when the handle named no registered item, false when the item was found and removed. No count.
#ifndef ZRRPC_DELETE_STATE_H
#define ZRRPC_DELETE_STATE_H

#include "server/tav/zrrpc/request_header.h"
#include "server/tav/zrrpc/state_item.h"

#include <string>
#include <vector>

namespace ZrRpc {

class DeleteStateArgs : public ArmCorrelatorArg {
 public:
  bool_t xdr(XDR* xdrs) override;
  // "(<dense id>)" per handle, "(null)" for one that named nothing.
  std::string trace_string() const;
  std::vector<StateItemPtr>& handles() { return handles_; }

 private:
  std::vector<StateItemPtr> handles_;
};

class DeleteStateResp : public XdrObject {
 public:
  explicit DeleteStateResp(DeleteStateArgs& request);
  // Removes each named item from the registry and writes its boolean. The request's references go as each
  // item is answered, so an item is destroyed once, by whichever holder lets it go last.
  bool_t xdr(XDR* xdrs) override;

 private:
  DeleteStateArgs& request_;
};

}  // namespace ZrRpc

#endif
