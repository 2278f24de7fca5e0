/*
 * Moves typed payloads through XDR, guards list sizes and gives checked access to put values. The
 * size helpers limit what a client's count can make the server reserve. The accessors check the
 * payload class, then mark the value as used before returning it.
 */
#include "server/tav/tavrpc/props/prop_value.h"

#include "server/tav/tavrpc/tavrpc_exceptions.h"

namespace TavRpc {

namespace {

// Entries made room for ahead when the stream cannot tell how many bytes it has left.
constexpr long long kUnboundedReserve = 64;

}  // namespace

bool_t xdr_prop_payload(XDR* xdrs, Kesh::UString* value) { return xdr_ustring(xdrs, value); }

bool_t xdr_prop_payload(XDR* xdrs, bool* value) {
  // The current value is loaded first, so one routine serves both directions; *value changes only
  // when the transfer succeeds.
  unsigned char flag = *value ? 1 : 0;
  if (!xdr_bool_flag(xdrs, &flag)) return 0;
  *value = flag != 0;
  return 1;
}

bool_t xdr_prop_payload(XDR* xdrs, tavrpc_xml_tag_id_t* value) {
  enum_t id = *value;
  if (!xdr_enum(xdrs, &id)) return 0;
  *value = id;
  return 1;
}

bool_t xdr_prop_payload(XDR* xdrs, XmlPropValue* value) { return value->xdr(xdrs); }

// With 12 bytes left and entries of 4, a count of 3 fits and 4 does not. Dividing avoids an
// overflowing product; a negative remainder means an unknown length and passes.
bool count_fits(XDR* xdrs, long long count, long long entry_bytes) {
  const long long remaining = XDR_REMAINING(xdrs);
  return remaining < 0 || count <= remaining / entry_bytes;
}

// A negative count gives 0. The result is only a hint, since the vector can still grow beyond it.
size_t entries_to_reserve(XDR* xdrs, long long count, long long entry_bytes) {
  const long long remaining = XDR_REMAINING(xdrs);
  const long long fit = remaining >= 0 ? remaining / entry_bytes : kUnboundedReserve;
  return static_cast<size_t>(std::max(0LL, std::min(count, fit)));
}

template <class T>
T checked_prop_value(BasePropValue& value, int32_t expected_type) {
  // The payload class decides, not the value-type code; expected_type only feeds the exception. A
  // mismatch raises before the value is marked as used.
  auto* typed = dynamic_cast<PropValue<T>*>(&value);
  if (typed == nullptr) PropertyValueTypeException::raise(expected_type);
  value.mark_used();
  return typed->value();
}

// The template body is visible only here, so each payload type used elsewhere needs its
// instantiation.
template Kesh::UString checked_prop_value<Kesh::UString>(BasePropValue&, int32_t);
template bool checked_prop_value<bool>(BasePropValue&, int32_t);
template tavrpc_xml_tag_id_t checked_prop_value<tavrpc_xml_tag_id_t>(BasePropValue&, int32_t);

Kesh::UString prop_value_string(BasePropValue& value) {
  return checked_prop_value<Kesh::UString>(value, TavCommon::FVT_STRING);
}

bool prop_value_bool(BasePropValue& value) { return checked_prop_value<bool>(value, TavCommon::FVT_BOOL); }

tavrpc_xml_tag_id_t prop_value_tag_id(BasePropValue& value) {
  return checked_prop_value<tavrpc_xml_tag_id_t>(value, TavCommon::FVT_ENUM);
}

}  // namespace TavRpc
