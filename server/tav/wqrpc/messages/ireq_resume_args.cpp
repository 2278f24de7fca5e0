#include "server/tav/wqrpc/messages/ireq_resume_args.h"

#include "server/tav/common/text_xdr.h"

namespace WqRpc {

bool_t IreqResumeArgs::xdr_operation(XDR* xdrs) { return TavCommon::xdr_ustring(xdrs, &resume_key_); }

}  // namespace WqRpc
