// The arguments of resolve_vob (procedure 20), after the ARM correlator: a VOB tag (a text, kept in the
// native path form; may be empty), a replica oid and a family oid (identifiers; each may be nil).
#ifndef WQRPC_MESSAGES_RESOLVE_VOB_ARGS_H
#define WQRPC_MESSAGES_RESOLVE_VOB_ARGS_H

#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/oid.h"
#include "lib/pellutil/ustring.h"

namespace WqRpc {

class ResolveVobArgs : public SessionArg {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  const Kesh::UString& tag() const { return tag_; }
  // False when no tag was given. Else true and, in `out`, the tag in the server code page, in a buffer of
  // 1024 bytes that the next call reuses; `out` is null when the tag's code-page form does not fit 1023
  // bytes (such a tag names nothing).
  bool vob_tag(const char*& out);
  // False when the identifier is nil; else true and the identifier.
  bool replica_oid(Kesh::Oid& out) const;
  bool family_oid(Kesh::Oid& out) const;

 private:
  Kesh::UString tag_;
  Kesh::Oid replica_oid_;
  Kesh::Oid family_oid_;
  char buffer_[1024] = {};
};

}  // namespace WqRpc

#endif
