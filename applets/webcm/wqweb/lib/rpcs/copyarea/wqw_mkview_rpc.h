// "WQW_WQase::mkview_rpc": makes a web view of the user with its copy area in the user's view storage
// folder. Arguments, all required, in this order: ViewTag (empty: made from the client's copy-area root),
// ConfigTag (a view whose config spec the new view takes; may be empty), Stream (a stream selector; may be
// empty), TextMode ("Default", "Transparent", "InsertCR", "NL2CR" or "StripCR", case counted; empty is
// "Default"), Stgloc (a storage location; may be empty), Colocate (boolean), CopyAreaRoot (the client's
// copy-area root; not empty). Part "RpcResult": Uuid, ViewTag.
//
// The tag names the copy area's folder under the storage folder, so a tag the client gives must be one plain
// name: no separator, no "..", no control character (else 1001, wqw_rpcs 0 naming "ViewTag"). A generated
// tag is "<user>_<last component of the root>", then "_2", "_3" ... while a view of that tag exists, with
// "_" in place of every separator, ".." and control character. A user without a view storage folder gets
// 1001 and wqw_rpcs 6 before the arguments are read.
#ifndef WQWEB_RPCS_WQW_MKVIEW_RPC_H
#define WQWEB_RPCS_WQW_MKVIEW_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_MkviewRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::mkview_rpc"; }
  void send_response_body() override;

  // The arguments as read; texts are copies in the request's pool.
  struct Args {
    const char* tag = nullptr;
    const char* config_tag = nullptr;
    const char* stream = nullptr;
    WQW_WQase::ViewTextMode text_mode = WQW_WQase::VIEW_TEXT_MODE_NONE;
    const char* storage_location = nullptr;
    bool colocate = false;
    const char* copy_area_root = nullptr;
  };

 private:
  void unmarshal_args(Args& args);
  // The first free tag made from the copy-area root, a copy in the request's pool.
  char* generate_viewtag_from_copyaraeroot(const char* root);
};

#endif  // WQWEB_RPCS_WQW_MKVIEW_RPC_H
