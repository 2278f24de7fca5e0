/*
 * Reads the fields in wire order, the option flags by rising index between the texts and the
 * comment; the first failed read stops the rest.
 */
#include "server/tav/wqrpc/messages/changes/remove_label_args.h"

#include "server/tav/common/text_xdr.h"

namespace WqRpc {

bool_t RemoveLabelArgs::xdr_operation(XDR* xdrs) {
  if (!xdr_target(xdrs) || !TavCommon::xdr_ustring(xdrs, &view_tag_) ||
      !TavCommon::xdr_ustring(xdrs, &label_type_name_)) {
    return 0;
  }
  for (bool& option : options_) {
    if (!TavCommon::xdr_byte_bool(xdrs, &option)) return 0;
  }
  return TavCommon::xdr_ustring(xdrs, &comment_);
}

}  // namespace WqRpc
