// The wire form of a view name, decoded from requests: an enum kind, then for kind 0 the view tag (a text,
// converted to the server code page) or for kind 1 the view uuid (an identifier). Any other kind fails the
// decode. Only ever decoded.
#ifndef WQRPC_VIEWS_VIEW_NAME_H
#define WQRPC_VIEWS_VIEW_NAME_H

#include "platform/vcstore/view/sum_view.h"
#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

class ViewName : public TavRpc::XdrObject {
 public:
  enum Kind { BY_TAG = 0, BY_UUID = 1 };

  // Decoding only: any other direction raises the internal-error exception. A tag the server code page
  // cannot hold raises the character-encoding exception.
  bool_t xdr(XDR* xdrs) override;

  int kind() const { return kind_; }
  bool has_uuid() const { return !uuid_.is_null(); }
  // The uuid, or the tag; each raises the internal-error exception "Incorrect access to ViewName instance"
  // when the name holds none.
  const SUM_Uuid& uuid() const;
  const SUM_String& tag() const;

 private:
  int kind_ = BY_TAG;
  SUM_Uuid uuid_;
  SUM_String tag_;
};

}  // namespace WqRpc

#endif
