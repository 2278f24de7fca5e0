// The view argument of the view look-ups: the next rpcargs line must be "ViewUuid"; its value is read as a
// uuid and the view of that uuid is opened. Each step stores its library code in the status; the first
// failure leaves the rest undone.
#ifndef WQWEB_RPCS_WQW_VIEW_ARG_H
#define WQWEB_RPCS_WQW_VIEW_ARG_H

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "platform/vcstore/view/sum_view.h"

void wqw_read_view_arg(WQW_ReqArgsParser& args, SUM_View& view, WCM_Status& status);

#endif  // WQWEB_RPCS_WQW_VIEW_ARG_H
