/*
 * Collects one entry for each changed field and encodes them as a count, then name, value tag and
 * change bits per field. Other stream directions fail.
 */
#include "server/tav/zrrpc/field_changed_tracker.h"

#include "server/tav/zrrpc/field_type_value_tag.h"

namespace ZrRpc {

void FieldChangedTracker::mark_changed(const Kesh::UString& field_name, int field_type) {
  // An existing entry survives emplace, so earlier bits stay while the type is replaced below.
  Change& change = changes_.emplace(field_name, Change{field_type, 0}).first->second;
  change.field_type = field_type;
  change.bits |= VALUE_CHANGED;
}

bool_t FieldChangedTracker::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return 0;
  }
  int count = static_cast<int>(changes_.size());
  if (!xdr_int(xdrs, &count)) {
    return 0;
  }
  for (const auto& entry : changes_) {
    Kesh::UString name = entry.first;
    enum_t tag = field_type_value_tag(entry.second.field_type);
    unsigned bits = entry.second.bits;
    if (!xdr_ustring(xdrs, &name) || !xdr_enum(xdrs, &tag) || !xdr_u_int(xdrs, &bits)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace ZrRpc
