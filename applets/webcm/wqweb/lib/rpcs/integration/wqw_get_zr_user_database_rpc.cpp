/*
 * Finds the change-request database behind a view by walking from the view's uuid to its stream
 * and on to the stream's project. The project is first asked whether it is enabled, and its
 * binding is read only then. Library failures end the request with their code in the status.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_zr_user_database_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/view/sum_view.h"

void WQW_GetZrUserDatabaseRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_GetZrUserDatabaseRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* view_uuid = args.text("viewUuid");
  if (!args.ok()) return;
  SUM_Uuid uuid;
  SUM_View view;
  SUM_Stream stream;
  SUM_Project project;
  bool enabled = false;
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status()->set_status(view.stream(stream)) || !status()->set_status(stream.project(project)) ||
      !status()->set_status(SUM_Project::is_zr_enabled(project, &enabled, 1))) {
    return;
  }
  // The status is still good here, so a client tells this case from a failure by the status, not
  // by the absence of the part.
  if (!enabled) return;
  SUM_ZREntityID record;
  // The bound record id is used just for the database names it carries; no record is opened here.
  if (!status()->set_status(project.bound_zr_entity_id(record, 1))) return;
  WQW_ResultPart part("userDb");
  part.add_header("name", record.user_database_name());
  part.add_header("dbSet", record.connection_name());
  write_part(part, false);
}
