/*
 * Decodes the body that the property requests share, strictly in wire order. Each read runs only
 * if the one before it succeeded, so the first failure ends the decode. The subclass supplies the
 * items and the options.
 */
#include "server/tav/tavrpc/props/props_op_args.h"

#include "server/tav/tavrpc/props/prop_value.h"

#include "lib/pellutil/xmltag.h"

namespace TavRpc {

namespace {

// A pair takes at least its two byte counts.
constexpr long long kShortestPairBytes = 8;

}  // namespace

PropsOpArgs::PropsOpArgs() = default;

PropsOpArgs::~PropsOpArgs() = default;

bool_t PropsOpArgs::xdr_operation(XDR* xdrs) { return xdr_target(xdrs) && xdr_props_op(xdrs); }

bool_t PropsOpArgs::xdr_props_op(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  int32_t count = 0;
  if (!xdr_int(xdrs, &count) || !xdr_props(xdrs, count)) return 0;
  if (!xdr_int(xdrs, &count) || !xdr_dynamic_props_names(xdrs, count)) return 0;
  return xdr_options(xdrs);
}

bool_t PropsOpArgs::xdr_dynamic_props_names(XDR* xdrs, int32_t count) {
  if (count <= 0) return 1;
  // At 8 bytes a pair, a count of 50000000 would need 400000000 bytes.
  if (!count_fits(xdrs, count, kShortestPairBytes)) return 0;
  dynamic_props_.reserve(dynamic_props_.size() + entries_to_reserve(xdrs, count, kShortestPairBytes));
  Kesh::UString abbreviation;
  for (int32_t i = 0; i < count; ++i) {
    if (!xdr_ustring(xdrs, &abbreviation)) return 0;
    DynamicPropTable::Entry& entry = dynamic_props_.append();
    if (!xdr_ustring(xdrs, &entry.second)) {
      // The entry was appended before its name was read; removing it keeps only complete pairs in
      // the table.
      dynamic_props_.drop_last();
      return 0;
    }
    // An unknown abbreviation still takes its place, so the ids of later pairs do not shift.
    entry.first = Kesh::XmlTag::ns_lookup_abbreviation(abbreviation);
  }
  return 1;
}

}  // namespace TavRpc
