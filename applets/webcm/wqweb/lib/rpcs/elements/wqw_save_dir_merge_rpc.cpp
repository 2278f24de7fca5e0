/*
 * Hands the raw arguments, the client's compression preference and this object, as the response,
 * to the facade.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_save_dir_merge_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"

void WQW_SaveDirMergeRpc::send_response_body() {
  facade()->new_save_dir_merge_rpc(request()->rpcargs(), request()->accept_compressed_cleartext(), *this,
                                   *pool(), *status());
}
