/*
 * Defines the message root's destructor and an empty message whose coding cannot fail.
 */
#include "server/tav/common/xdr_object.h"

namespace TavCommon {

XdrObject::~XdrObject() = default;

bool_t XdrVoid::xdr(XDR* xdrs) {
  (void)xdrs;
  return 1;
}

}  // namespace TavCommon
