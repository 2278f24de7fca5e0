/*
 * Answers a request to make a stream in three steps that share one status and one Args record:
 * unmarshal_args turns the client's texts into full selectors, mkstream runs the command with
 * them, and send_response_body looks the new stream up and writes its selector. Each step leaves
 * its outcome in status(), and the next starts only while that is good. The order matters because
 * the command takes its parent project and parent stream from fields the first step fills. When
 * recommending fails the new stream is destroyed again, and the part is written only at the very
 * end.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_mkstream_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/props/wqw_resource.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_MkstreamRpc";
// Messages 15 and 24 are added beside the code the failed call gave, while 87 goes out with status
// 100005.
enum { k_msg_not_made = 15, k_msg_not_recommended = 24, k_msg_exists = 87 };
constexpr int k_status_exists = 100005;
// The name look-up kind of a stream.
constexpr int k_stream_kind = 36;

// The value in the pool with every "/" made "\" (a selector's repository tag).
std::string with_backslashes(const char* text) {
  // A null text becomes an empty string, since building a std::string from a null pointer is
  // undefined. "dev1@/pvob" comes out as "dev1@\pvob".
  std::string out = text != nullptr ? text : "";
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace

void WQW_MkstreamRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  Args args;
  unmarshal_args(args);
  if (!status()->is_ok()) return;
  mkstream(args);
  if (!status()->is_ok()) return;
  // mkstream brings back only a status, so the stream object has to be found again by the selector
  // that unmarshal_args settled.
  SUM_Stream stream;
  if (!status()->set_status(SUM_Stream::construct_from_selector(args.stream.c_str(), SUM_Vob(), 0, stream))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_not_recommended, args.stream.c_str());
    return;
  }
  if (args.recommend) {
    SUM_BaselineList baselines;
    int incomplete = 0;
    const SUM_NewConfigCBs callbacks;
    if (!status()->set_status(stream.explicit_baselines(baselines, &incomplete)) ||
        !status()->set_status(stream.set_recbls(baselines, callbacks, args.comment.c_str(), 1))) {
      // The name is read and the message formatted before destroy, while the stream is still there
      // to give its name.
      SUM_String name;
      stream.any_name(name);
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_not_recommended, name.string());
      // A refused request leaves nothing: the stream this request made, which nothing holds yet, goes.
      stream.destroy(nullptr, nullptr, 0);
      return;
    }
  }
  const WQW_ResourceType* type = WQW_ResourceType::for_vob_object(stream);
  if (type == nullptr) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  const WQW_Resource resource(stream, type);
  SUM_String selector;
  if (!status()->set_status(resource.to_selector(selector))) return;
  WQW_ResultPart part("newStream");
  part.add_header_string("selector", selector);
  write_part(part, false);
}

// args is complete only if status() is good on return; after a failure some fields may still hold
// the client's own text.
void WQW_MkstreamRpc::unmarshal_args(Args& args) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  status()->set_status(0);
  WQW_RpcArgs in(request()->rpcargs(), *pool(), *status());
  const char* stream = in.text("Stream");
  const char* project = in.text("Project");
  args.integration = in.flag("Integration");
  args.read_only = in.flag("ReadOnly");
  const char* default_stream = in.text("DefStream");
  args.recommend = in.flag("Recommend");
  const char* comment = in.text("Comment");
  // One test covers all the reads above, so none of their results may be used before it.
  if (!in.ok()) return;
  args.stream = with_backslashes(stream);
  args.project = with_backslashes(project);
  args.default_stream = with_backslashes(default_stream);
  args.comment = comment != nullptr ? comment : "";

  SUM_Project parent_project;
  SUM_Stream parent_stream;
  SUM_Vob parent_vob;
  SUM_String selector;
  // Project may name a project or a stream, and a project is tried first. That look-up is compared
  // with 0 and kept out of status(), because its failure only means that the text is tried as a
  // stream next.
  if (SUM_Project::construct_from_selector(args.project.c_str(), SUM_Vob(), 1, parent_project) == 0) {
    if (!status()->set_status(parent_project.selector(selector))) return;
    args.parent_project = selector.string();
    if (!status()->set_status(SUM_Vob::construct_from_handle(parent_project.vob(), parent_vob))) return;
  } else {
    if (!status()->set_status(
            SUM_Stream::construct_from_selector(args.project.c_str(), SUM_Vob(), 1, parent_stream))) {
      return;
    }
    if (!status()->set_status(parent_stream.selector(selector))) return;
    // The command's project field is filled under a parent stream too, so the project that owns
    // that stream is looked up here.
    SUM_Project owner;
    SUM_String owner_selector;
    if (!status()->set_status(parent_stream.project(owner)) ||
        !status()->set_status(owner.selector(owner_selector))) {
      return;
    }
    args.parent_project = owner_selector.string();
    args.parent_is_stream = true;
    if (!status()->set_status(SUM_Vob::construct_from_handle(parent_stream.vob(), parent_vob))) return;
  }
  // Whichever branch ran left the parent's selector here. mkstream passes it on as the parent only
  // when parent_is_stream is set.
  args.project = selector.string();
  // An empty DefStream is accepted, but one whose look-up fails ends the request here, before a
  // stream has been made.
  if (!args.default_stream.empty()) {
    SUM_Stream target;
    SUM_String target_selector;
    if (!status()->set_status(
            SUM_Stream::construct_from_selector(args.default_stream.c_str(), SUM_Vob(), 0, target)) ||
        !status()->set_status(target.selector(target_selector))) {
      return;
    }
    args.default_stream = target_selector.string();
  }
  vob_vob_h_t vob = nullptr;
  int kind = 0;
  char name[1024];
  // A stream that is found is not refused here: its selector is rebuilt from the kind, name and
  // repository found, and mkstream reports the clash once the command has failed.
  if (!status()->set_status(vob_resolve_general(args.stream.c_str(), k_stream_kind, parent_vob.handle(), 0,
                                                &vob, nullptr, 0, nullptr, &kind, sizeof name, name))) {
    // A stream that is not there yet is what the request makes: its name stays in the parent's repository.
    if (status()->status() != WCM_STATUS_NOT_FOUND) return;
    status()->set_status(0);
    std::string plain = args.stream;
    const size_t at = plain.find('@');
    // A text with "@" goes on to the command as it stands. Without one, "stream:dev1" is cut after
    // the colon to "dev1" and then joined with the parent's repository tag.
    if (at != std::string::npos) return;
    const size_t colon = plain.find(':');
    if (colon != std::string::npos) plain = plain.substr(colon + 1);
    SUM_String tag;
    if (!status()->set_status(parent_vob.tag(tag))) return;
    char full[1024];
    if (!status()->set_status(
            vob_utl_create_objsel(k_stream_kind, plain.c_str(), tag.string(), sizeof full, full))) {
      return;
    }
    args.stream = full;
    return;
  }
  SUM_Vob found;
  SUM_String tag;
  if (!status()->set_status(SUM_Vob::construct_from_handle(vob, found)) ||
      !status()->set_status(found.tag(tag))) {
    return;
  }
  char full[1024];
  if (!status()->set_status(vob_utl_create_objsel(kind, name, tag.string(), sizeof full, full))) return;
  args.stream = full;
}

void WQW_MkstreamRpc::mkstream(const Args& args) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "mkstream");
  wqw_check_cmd_area(*pool());
  const char* names[1] = {args.stream.c_str()};
  // The braces zero the record, so a field not set below reaches the command as 0 or null. The
  // strings are borrowed from args and must live until the call returns.
  sumcmd_mkstream_args_t record{};
  record.kind = SUMCMD_MKSTREAM_KIND;
  record.area = pool()->get_area();
  record.names = names;
  record.count = 1;
  record.project = args.parent_project.c_str();
  record.parent = args.parent_is_stream ? args.project.c_str() : nullptr;
  record.integration = args.integration ? 1 : 0;
  record.read_only = args.read_only ? 1 : 0;
  if (status()->set_status(sumcmd_mkstream(&record))) return;
  SUM_Stream existing;
  // If the stream can be found after a failed command, the answer is 100005, whatever code the
  // command itself gave.
  if (SUM_Stream::construct_from_selector(args.stream.c_str(), SUM_Vob(), 1, existing) == 0) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_exists, args.stream.c_str());
    status()->set_status(k_status_exists);
    return;
  }
  status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_not_made, args.stream.c_str(), args.project.c_str());
}
