/*
 * Decodes a put request into value objects and two flags. xdr_values reads each id and type code,
 * has the virtual xdr_value build and decode the matching object, and collects the objects in
 * values_, which owns them until the destructor runs.
 */
#include "server/tav/tavrpc/props/put_props_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/props/prop_value.h"

namespace TavRpc {

namespace {

// A value takes at least its property id and its value-type code.
constexpr long long kShortestValueBytes = 8;

}  // namespace

PutPropsArgs::PutPropsArgs() = default;

PutPropsArgs::~PutPropsArgs() {
  for (BasePropValue* value : values_) delete value;
}

bool_t PutPropsArgs::xdr_options(XDR* xdrs) {
  return TavCommon::xdr_byte_bool(xdrs, &atomic_) && TavCommon::xdr_byte_bool(xdrs, &register_callback_);
}

bool_t PutPropsArgs::xdr_value(XDR* xdrs, int32_t prop_id, int32_t value_type, BasePropValue** value) {
  using namespace TavCommon;
  switch (value_type) {
    case FVT_STRING:
    case FVT_DATE_TIME: *value = new PropValue<Kesh::UString>(prop_id, value_type); break;
    case FVT_EMPTY:
    case FVT_ABSENT: *value = new BasePropValue(prop_id, value_type); break;
    case FVT_ENUM: *value = new PropValue<tavrpc_xml_tag_id_t>(prop_id, value_type); break;
    case FVT_BOOL: *value = new PropValue<bool>(prop_id, value_type); break;
    case FVT_XML: *value = new PropValue<XmlPropValue>(prop_id, value_type); break;
    case FVT_STRING_LIST: *value = new ListPropValue<Kesh::UString>(prop_id, value_type); break;
    // The null tells xdr_values that there is nothing to keep.
    default: *value = nullptr; return 0;
  }
  return (*value)->xdr(xdrs);
}

bool_t PutPropsArgs::xdr_values(XDR* xdrs, int32_t count) {
  // Freeing is refused too, since the destructor releases the values.
  if (xdrs->x_op != XDR_DECODE) return 0;
  if (count <= 0) return 1;
  // The count comes from the request, so it is tested before memory is reserved for it: 3 values
  // need at least 24 bytes.
  if (!count_fits(xdrs, count, kShortestValueBytes)) return 0;
  values_.reserve(values_.size() + entries_to_reserve(xdrs, count, kShortestValueBytes));
  for (int32_t i = 0; i < count; ++i) {
    enum_t prop_id = 0;
    enum_t value_type = 0;
    if (!xdr_enum(xdrs, &prop_id) || !xdr_enum(xdrs, &value_type)) return 0;
    BasePropValue* value = nullptr;
    const bool_t read = xdr_value(xdrs, prop_id, value_type, &value);
    // Kept before the result is tested, so that a value whose payload failed is still deleted with
    // the arguments.
    if (value != nullptr) values_.push_back(value);
    if (!read) return 0;
  }
  return 1;
}

}  // namespace TavRpc
