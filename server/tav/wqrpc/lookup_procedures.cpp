#include "server/tav/wqrpc/lookup_procedures.h"

#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/wqrpc/messages/resolve_pathname_args.h"
#include "server/tav/wqrpc/messages/resolve_pathname_resp.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/views/view.h"
#include "server/tav/wqrpc/wq_status.h"

#include <memory>
#include <string>

namespace WqRpc {

bool resolve_pathname(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::resolve_pathname");
  ResolvePathnameArgs* args = checked_args_cast<ResolvePathnameArgs>(arguments, "ResolvePathnameArgs");
  View view(args->view());
  FsoHandle handle;
  const char* native = args->native_pathname();
  // A path the libraries' buffers cannot hold names nothing; no library call sees it.
  if (native == nullptr) view.raise_not_found(args->pathname());
  const char* converted = native_cstr(native_path_from_cstr(native));
  if (converted == nullptr) view.raise_not_found(args->pathname());
  // The conversion's buffer is reused by the next conversion: the path keeps a copy of its own.
  const std::string path = converted;
  char link_text[1024];
  view.resolve_path(path.c_str(), args->flag(), handle, link_text);
  std::unique_ptr<ResolvePathnameResp> reply(new ResolvePathnameResp(
      handle, args->flag(), args->flag() ? ustring_from_native(link_text) : Kesh::UString()));
  *result = reply.release();
  return true;
}

bool free_idle_resources(XdrObject* arguments, XdrObject** result) {
  (void)arguments;
  vob_ob_close_idle();
  *result = new TavCommon::XdrVoid();
  return true;
}

}  // namespace WqRpc
