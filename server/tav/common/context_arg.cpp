#include "server/tav/common/context_arg.h"

#include "server/tav/common/text_xdr.h"

namespace TavCommon {

ContextArg::ContextArg() : locale_(u"en_US") {}

bool_t ContextArg::xdr_client_locale(XDR* xdrs) { return xdr_ustring(xdrs, &locale_); }

bool_t ContextArg::xdr_client_time_zone(XDR* xdrs) { return xdr_ustring(xdrs, &time_zone_); }

}  // namespace TavCommon
