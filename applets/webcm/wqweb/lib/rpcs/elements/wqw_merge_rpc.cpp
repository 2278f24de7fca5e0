/*
 * Answers a merge request by sending the chosen versions and then, if the client named one, the
 * base they are compared against. Arguments are taken in sequence, so unmarshal_args has to run
 * before read_base, which reads whatever comes next. All stages report through the one response
 * status.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_merge_rpc.h"

#include <cstdlib>
#include <cstring>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_MergeRpc";

}  // namespace

bool WQW_MergeRpc::read_base(VersionChoice& base, WQW_RpcArgs& args) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "read_base");
  // With its own status, a missing argument means only that there is no base and does not fail the
  // request.
  WCM_Status own;
  char* name = nullptr;
  char* value = nullptr;
  args.parser().next_arg(name, &value, own);
  if (!own.is_ok()) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("got_base is false\n");
    return false;
  }
  if (std::strcmp(name, "Dbid") == 0) {
    base.dbid = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
  } else if (std::strcmp(name, "VersionTag") == 0) {
    char* text = WQW_RPC_STRDUP(*pool(), value, *status());
    if (text == nullptr) return true;
    const char* part = bracketed(text, "PRED(");
    if (part != nullptr) {
      char* rest = const_cast<char*>(part);
      // Drops the closing bracket: "PRED(/main/3)" leaves "/main/3", and prev then asks for the
      // version before it.
      const size_t length = std::strlen(rest);
      if (length > 0) rest[length - 1] = '\0';
      base.prev = true;
      base.version_string = rest;
    } else {
      base.version_string = text;
    }
  } else if (std::strcmp(name, "Oid") == 0) {
    SUM_Uuid uuid;
    SUM_Uuid::construct_from_string(value, uuid);
    std::memcpy(base.uuid, &uuid.uuid(), sizeof base.uuid);
    base.checked_out = args.flag("CheckedOut");
    base.hijacked = args.flag("Hijacked");
    base.loaded = args.flag("Loaded");
    base.prev = args.flag("PrevFlag");
  }
  return true;
}

void WQW_MergeRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_View view;
  char* element_path = nullptr;
  std::vector<VersionChoice> choices;
  unmarshal_args(view, element_path, choices, args);
  if (!status()->is_ok()) return;
  VersionChoice base = empty_choice();
  const bool got_base = read_base(base, args);
  // read_base also returns true when the tag could not be copied, so its result alone does not
  // show that the base is usable.
  if (!status()->is_ok()) return;
  marshal_args(view, element_path, choices);
  // A base after a choice that failed would hide that failure.
  if (got_base && status()->is_ok()) {
    WQW_GetVersionRpc::run(*facade(), view, element_path, base, *this, *pool(), *status());
  }
}
