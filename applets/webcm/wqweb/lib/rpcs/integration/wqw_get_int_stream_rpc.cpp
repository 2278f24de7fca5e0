/*
 * Resolves a project selector, asks the project for its default integration stream and describes
 * that stream in one part. The replica id comes from the stream's repository, which is why the
 * repository is built from the stream's handle first.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_int_stream_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"

void WQW_GetIntStreamRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_GetIntStreamRpc", "send_response_body");
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* selector = args.text("projSel");
  if (!args.ok()) return;
  SUM_Project project;
  if (!status()->set_status(SUM_Project::construct_from_selector(selector, SUM_Vob(), 0, project))) return;
  SUM_Stream stream;
  const int found = project.default_integration_stream(stream);
  // Has to be tested before the code goes into the status, since the chain below would report a
  // project without such a stream as an error.
  if (found == TBS_ST_NOT_FOUND) {
    // A project without an integration stream.
    status()->set_status(0);
    return;
  }
  SUM_String name;
  SUM_Vob vob;
  tbs_oid_t replica;
  // Storing the lookup's code first means that any other failure ends the request here, before the
  // stream is asked for anything.
  if (!status()->set_status(found) || !status()->set_status(stream.name(name)) ||
      !status()->set_status(SUM_Vob::construct_from_handle(stream.vob(), vob)) ||
      !status()->set_status(vob.replica_oid(replica))) {
    return;
  }
  WQW_ResultPart part("istream");
  part.add_header_ulong("dbid", stream.dbid());
  part.add_header_oid("replicaUuid", replica);
  part.add_header_string("name", name);
  WQW_OxaPropertyParts::write(*this, part, *status());
}
