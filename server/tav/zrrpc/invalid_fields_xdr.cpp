// The wire form of the invalid-fields exception's own part: each field's name and the property-type tag of
// its type. Kept apart from zrrpc_exceptions.cpp because the tag comes from the property layer, which
// itself raises the server's exceptions.
#include "server/tav/common/text_xdr.h"
#include "server/tav/zrrpc/props/field_type_value_tag.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

bool_t InvalidFieldsException::xdr_fields(XDR* xdrs) const {
  int count = static_cast<int>(names_.size());
  if (!xdr_int(xdrs, &count)) {
    return 0;
  }
  for (size_t i = 0; i < names_.size(); ++i) {
    Kesh::UString name = names_[i];
    enum_t tag = 0;
    try {
      tag = field_type_value_tag(types_[i]);
    } catch (const Kesh::TAVException&) {
      // A field type without a tag cannot be sent: the body is reported as not encodable, so the
      // client gets the system error instead of a cut-off body.
      return 0;
    }
    if (!TavCommon::xdr_ustring(xdrs, &name) || !xdr_enum(xdrs, &tag)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace ZrRpc
