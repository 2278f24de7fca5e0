// The arguments of remove_label (procedure 16), after the ARM correlator: the version or view-resident
// object (a target), the view tag and the label type's name (texts), two option flags the remove-label
// command takes as they come (bools), and the comment (a text).
#ifndef WQRPC_MESSAGES_REMOVE_LABEL_ARGS_H
#define WQRPC_MESSAGES_REMOVE_LABEL_ARGS_H

#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class RemoveLabelArgs : public SessionArg, public GenericOpArgs {
 public:
  static constexpr int OPTION_COUNT = 2;

  bool_t xdr_operation(XDR* xdrs) override;

  Kesh::UString view_tag() const { return view_tag_; }
  Kesh::UString label_type_name() const { return label_type_name_; }
  Kesh::UString comment() const { return comment_; }
  // Option 0 or 1 in wire order; false for any other index.
  bool option(int index) const { return index >= 0 && index < OPTION_COUNT && options_[index]; }

 private:
  Kesh::UString view_tag_;
  Kesh::UString label_type_name_;
  bool options_[OPTION_COUNT] = {};
  Kesh::UString comment_;
};

}  // namespace WqRpc

#endif
