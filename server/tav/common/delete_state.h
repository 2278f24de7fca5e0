// The request and reply of delete_state (procedure 2 of both servers): the client frees the state items it
// holds by handle.
//
// Request: ARM correlator, count (int), that many handles. Reply: per handle, in request order, one boolean:
// true when the handle named no registered item, false when the item was found and removed. No count.
#ifndef TAVCOMMON_DELETE_STATE_H
#define TAVCOMMON_DELETE_STATE_H

#include "server/tav/common/arm_correlator_arg.h"
#include "server/tav/common/state_item.h"

#include <string>
#include <vector>

namespace TavCommon {

class DeleteStateArgs : public ArmCorrelatorArg {
 public:
  // With `negative_names_none` a count below 0 names no handle (wqrpc's framework); without it, it fails the
  // decode (zrrpc).
  explicit DeleteStateArgs(bool negative_names_none = false) : negative_names_none_(negative_names_none) {}
  // A count of handles the rest of the record cannot hold and a handle above 16 bytes fail before anything is
  // reserved for them.
  bool_t xdr(XDR* xdrs) override;
  // "(<dense id>)" per handle, "(null)" for one that named nothing.
  std::string trace_string() const;
  std::vector<StateItemPtr>& handles() { return handles_; }

 private:
  bool negative_names_none_;
  std::vector<StateItemPtr> handles_;
};

class DeleteStateResp : public XdrObject {
 public:
  using RemoveItem = bool (*)(const Kesh::Oid& oid);

  // `remove` takes an item out of the state table (a server may trace it); the table's own by default.
  explicit DeleteStateResp(DeleteStateArgs& request, RemoveItem remove = nullptr);
  // Removes each named item from the table and writes its boolean. The request's references go as each
  // item is answered, so an item is destroyed once, by whichever holder lets it go last; an item named twice
  // is removed at its first naming and answered TRUE at the later ones. A failed write ends the reply.
  bool_t xdr(XDR* xdrs) override;

 private:
  DeleteStateArgs& request_;
  RemoveItem remove_;
};

}  // namespace TavCommon

#endif
