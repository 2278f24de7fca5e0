// The arguments of resolve_view (procedure 21), after the ARM correlator: a view tag (a text, kept in the
// native path form; may be empty) and a view uuid (an identifier; may be nil).
#ifndef WQRPC_MESSAGES_RESOLVE_VIEW_ARGS_H
#define WQRPC_MESSAGES_RESOLVE_VIEW_ARGS_H

#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/oid.h"
#include "lib/pellutil/ustring.h"

namespace WqRpc {

class ResolveViewArgs : public SessionArg {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  const Kesh::UString& tag() const { return tag_; }
  // As ResolveVobArgs::vob_tag.
  bool view_tag(const char*& out);
  // False when the identifier is nil; else true and the identifier.
  bool view_uuid(Kesh::Oid& out) const;

 private:
  Kesh::UString tag_;
  Kesh::Oid view_uuid_;
  char buffer_[1024] = {};
};

}  // namespace WqRpc

#endif
