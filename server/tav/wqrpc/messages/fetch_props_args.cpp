/*
 * Reads an optional target context for a property fetch: a flag, then the context only if the flag
 * is true.
 */
#include "server/tav/wqrpc/messages/fetch_props_args.h"

#include "server/tav/common/text_xdr.h"

namespace WqRpc {

FetchPropsArgs::FetchPropsArgs() = default;

FetchPropsArgs::~FetchPropsArgs() = default;

bool_t FetchPropsArgs::xdr_fetch_context(XDR* xdrs) {
  bool has_context = false;
  if (!TavCommon::xdr_byte_bool(xdrs, &has_context)) return 0;
  return !has_context || xdr_wq_context(xdrs);
}

}  // namespace WqRpc
