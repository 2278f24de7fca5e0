#include "server/tav/common/context_arg.h"

#include "server/tav/common/text_xdr.h"

namespace TavCommon {

namespace {

// Copied into every request's arguments: a copy of a short text costs less than building it afresh.
const Kesh::UString& default_locale() {
  static const Kesh::UString locale(u"en_US");
  return locale;
}

}  // namespace

ContextArg::ContextArg() : locale_(default_locale()) {}

bool_t ContextArg::xdr_client_locale(XDR* xdrs) { return xdr_ustring(xdrs, &locale_); }

bool_t ContextArg::xdr_client_time_zone(XDR* xdrs) { return xdr_ustring(xdrs, &time_zone_); }

}  // namespace TavCommon
