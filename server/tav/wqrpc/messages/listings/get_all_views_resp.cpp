/*
 * Streams the view tags of the default region from the registry to the wire, one entry at a time.
 * xdr writes the region name, then lets a RegistryWalk supply raw entries until it ends or fails,
 * with ViewTagEntry picking out tag and uuid. As entries are sent while the walk runs, a failure
 * cannot take back what was written and is told by a last entry instead.
 */
#include "server/tav/wqrpc/messages/listings/get_all_views_resp.h"

#include "platform/vcstore/site/rgy.h"
#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/registry/registry_walk.h"
#include "server/tav/wqrpc/registry/view_tag_entry.h"
#include "server/tav/wqrpc/wq_status.h"

namespace WqRpc {

bool_t GetAllViewsResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  WqStatus status("GetAllViewsResp::xdr");
  status.log_text("Getting default region");
  const char* region = nullptr;
  status.status = rgy_get_default_region(&region);
  status.log_text("After getting default region");
  if (status.status != 0 || region == nullptr) return 0;
  Kesh::UString region_name = ustring_from_native(region);
  if (!TavCommon::xdr_ustring(xdrs, &region_name)) return 0;
  RegistryWalk walk(RGY_VIEW_TAG, region);
  rgy_entry_t raw = nullptr;
  while (walk.next(raw)) {
    ViewTagEntry entry(raw);
    const char* tag = entry.tag();
    Kesh::Oid uuid(entry.uuid());
    // A tag with a nil uuid gives 1, an incomplete entry; a uuid without a tag gives 2 and an
    // empty text; both together give 3.
    enum_t flags = (tag != nullptr ? 1 : 0) | (uuid.is_nil() ? 0 : 2);
    if (flags == 0) continue;
    const bool incomplete = flags != 3;
    Kesh::UString text = tag != nullptr ? canonical_path(ustring_from_native(tag)) : Kesh::UString();
    bool_t more = 1, incomplete_flag = incomplete;
    if (!xdr_bool(xdrs, &more) || !xdr_enum(xdrs, &flags) || !TavCommon::xdr_ustring(xdrs, &text) ||
        !TavRpc::xdr_oid(xdrs, &uuid) || !xdr_bool(xdrs, &incomplete_flag)) {
      return 0;
    }
    if (incomplete) {
      const TavRpc::NotFoundException error(walk.batch_messages());
      if (!TavRpc::xdr_exception(xdrs, &error)) return 0;
    }
  }
  // The loop stops both when the walk is done and when it fails, so this flag is either the
  // closing FALSE or the TRUE that opens the failure entry.
  bool_t more = walk.failed();
  if (!xdr_bool(xdrs, &more)) return 0;
  if (!walk.failed()) return 1;
  enum_t flags = 0;
  Kesh::UString empty;
  Kesh::Oid nil;
  bool_t incomplete = 1;
  const TavRpc::InternalErrorException error(redirected_messages(status.redirector()), nullptr);
  return xdr_enum(xdrs, &flags) && TavCommon::xdr_ustring(xdrs, &empty) && TavRpc::xdr_oid(xdrs, &nil) &&
         xdr_bool(xdrs, &incomplete) && TavRpc::xdr_exception(xdrs, &error);
}

}  // namespace WqRpc
