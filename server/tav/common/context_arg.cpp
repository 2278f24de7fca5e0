#include "server/tav/common/context_arg.h"

#include "server/tav/common/text_xdr.h"

namespace TavCommon {

namespace {

const Kesh::UString& default_locale() {
  static const Kesh::UString locale(u"en_US");
  return locale;
}

}  // namespace

ContextArg::ContextArg() = default;

const Kesh::UString& ContextArg::client_locale() const { return has_locale_ ? locale_ : default_locale(); }

bool_t ContextArg::xdr_client_locale(XDR* xdrs) {
  if (!has_locale_ && xdrs->x_op != XDR_DECODE) {
    locale_ = default_locale();
    has_locale_ = true;
  }
  // A failed decode leaves the text as it was, so the locale stays the default.
  if (!xdr_ustring(xdrs, &locale_)) {
    return 0;
  }
  has_locale_ = true;
  return 1;
}

bool_t ContextArg::xdr_client_time_zone(XDR* xdrs) { return xdr_ustring(xdrs, &time_zone_); }

}  // namespace TavCommon
