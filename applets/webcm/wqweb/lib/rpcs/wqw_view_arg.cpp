/*
 * Turns the argument's text into a uuid and the uuid into a view, stopping before a step whose
 * input failed.
 */
#include "applets/webcm/wqweb/lib/rpcs/wqw_view_arg.h"

void wqw_read_view_arg(WQW_ReqArgsParser& args, SUM_View& view, WCM_Status& status) {
  char* uuid_text = nullptr;
  args.get_arg("ViewUuid", &uuid_text, status);
  if (!status.is_ok()) return;
  SUM_Uuid uuid;
  if (!status.set_status(SUM_Uuid::construct_from_string(uuid_text, uuid))) return;
  status.set_status(SUM_View::construct_from_uuid(uuid, view));
}
