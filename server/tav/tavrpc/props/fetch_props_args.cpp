/*
 * Decodes the requested properties and the options of a fetch. The property list is read one enum
 * ahead, since only the enum after an id tells whether meta ids follow. The options are a context
 * flag that must be false and an optional state handle, read in that order.
 */
#include "server/tav/tavrpc/props/fetch_props_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/props/prop_value.h"

namespace TavRpc {

namespace {

constexpr enum_t kMetasBegin = -1;
constexpr enum_t kMetasEnd = -2;

}  // namespace

FetchPropsArgs::FetchPropsArgs() = default;

FetchPropsArgs::~FetchPropsArgs() = default;

bool_t FetchPropsArgs::xdr_options(XDR* xdrs) { return xdr_fetch_context(xdrs) && xdr_fetch_state(xdrs); }

bool_t FetchPropsArgs::xdr_fetch_context(XDR* xdrs) {
  bool has_context = false;
  return TavCommon::xdr_byte_bool(xdrs, &has_context) && !has_context;
}

bool_t FetchPropsArgs::xdr_fetch_state(XDR* xdrs) {
  bool has_state = false;
  if (!TavCommon::xdr_byte_bool(xdrs, &has_state)) return 0;
  return !has_state || xdr_state_handle(xdrs, &state_);
}

// Decodes count entries and the one enum after them. With count 2, the enums 5, -1, 942, -2, 7, 0
// give property 5 with meta 942 and property 7 without metas; the 0 is dropped.
bool_t FetchPropsArgs::xdr_prop_names(XDR* xdrs, int32_t count) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  // Each entry takes at least its id, and the list the enum read ahead: a count the record cannot hold
  // fails before room is made for it.
  if (count > 0) {
    // The sum is made in long long, so the largest int32_t count cannot overflow it.
    if (!count_fits(xdrs, static_cast<long long>(count) + 1, 4)) return 0;
    props_.reserve(props_.size() + entries_to_reserve(xdrs, count, 4));
  }
  enum_t ahead = 0;
  if (!xdr_enum(xdrs, &ahead)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    PropRequest entry;
    entry.id = ahead;
    if (!xdr_enum(xdrs, &ahead)) return 0;
    if (ahead == kMetasBegin) {
      // No count bounds the meta ids: the run ends at -2, or the decoding fails when a read is
      // refused.
      for (;;) {
        enum_t meta = 0;
        if (!xdr_enum(xdrs, &meta)) return 0;
        if (meta == kMetasEnd) break;
        entry.metas.push_back(meta);
      }
      if (!xdr_enum(xdrs, &ahead)) return 0;
    }
    props_.push_back(std::move(entry));
  }
  return 1;
}

}  // namespace TavRpc
