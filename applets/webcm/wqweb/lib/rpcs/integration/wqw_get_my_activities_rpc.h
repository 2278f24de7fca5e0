// "WQW_WQase::get_my_activities_rpc": the activities a user can work on in a stream. Arguments: viewUuid
// (optional; the stream is the view's), else stream (a stream selector). Parts: "projectInfo" with the
// project's change-request status ("ACTIVE", "SUSPENDED" or "NOT_ENABLED"), then "colHeadings" (the column
// headings as headers "0", "1", ...), then one part per activity: for an active change-request project a
// "zrEntity" per record the integration library offers the user, otherwise an "oxaAct" per own activity of
// the stream that is not obsolete. Column values are cut before a line break, the cut marked by the "tbs"
// catalogue's text 77; the headline headers carry the whole value.
#ifndef WQWEB_RPCS_WQW_GET_MY_ACTIVITIES_RPC_H
#define WQWEB_RPCS_WQW_GET_MY_ACTIVITIES_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/view/sum_string_list.h"

class CMarlo_CA_GetAvailActivitiesHeadingsCB;
class CMarlo_CA_GetAvailActivitiesWithHeadingsCB;
class WQW_ResultPart;

class WQW_GetMyActivitiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_my_activities_rpc"; }
  void send_response_body() override;

  // The integration library's handlers: 0, or 1 when the part could not be written.
  int column_headings_callback_handler(const SUM_StringList& headings, int headline_position);
  int activity_callback_handler(const SUM_ZREntityID& record, const SUM_StringList& values);

 private:
  // "projectInfo": false, with 1001, for a status the operation does not know.
  bool send_project_info(int zr_status);
  int send_oxa_activities(const SUM_Stream& stream);
  int send_oxa_activity(const SUM_Activity& activity);
  int send_zr_entities(const SUM_Stream& stream);
  int send_zr_entity(const SUM_ZREntityID& record, const char* headline, const SUM_StringList& values);
  int send_column_headings(const SUM_StringList& headings);
  void add_column_values(WQW_ResultPart& part, const SUM_StringList& values);

  // The position of the headline among the record columns; -1 until the headings are known.
  int headline_column = -1;
};

#endif  // WQWEB_RPCS_WQW_GET_MY_ACTIVITIES_RPC_H
