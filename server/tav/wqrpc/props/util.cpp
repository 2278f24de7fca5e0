/*
 * Answers whether an object is its repository's root directory by comparing dbids, after swapping
 * a version's dbid for its element's, because the root is looked up as an element.
 */
#include "server/tav/wqrpc/props/util.h"

#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/wqrpc/props/provider_support.h"

namespace WqRpc {

bool Util::is_vob_root(const SUM_VobObject& object) {
  WqStatus status("Util::is_vob_root");
  int mtype = 0;
  WQRPC_CHECK(status, object.mtype(&mtype));
  vob_dbid_t dbid = object.dbid();
  if (mtype == 3 || mtype == 6 || mtype == 8)
    WQRPC_CHECK(status, vob_ver_get_elem(object.vob(), dbid, &dbid));
  vob_dbid_t root = 0;
  WQRPC_CHECK(status, vob_ob_get_root_nsdir_elem(object.vob(), &root));
  return dbid == root;
}

}  // namespace WqRpc
