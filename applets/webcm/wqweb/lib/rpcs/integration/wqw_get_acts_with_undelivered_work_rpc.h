// "WQW_WQase::get_acts_with_undelivered_work_rpc": the activities a deliver from a view's stream would
// take. Arguments, required, in order: ViewUuid, StreamSelector (the target stream, "/" or "\"
// separators; empty: the stream's default deliver target). One "oxaAct" part per activity (ReplicaUuid,
// Dbid, ID, Headline, HasCheckouts "true"/"false"). Nothing to deliver answers status 0 with message 84.
#ifndef WQWEB_RPCS_WQW_GET_ACTS_WITH_UNDELIVERED_WORK_RPC_H
#define WQWEB_RPCS_WQW_GET_ACTS_WITH_UNDELIVERED_WORK_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetActsWithUndeliveredWorkRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_acts_with_undelivered_work_rpc"; }
  void send_response_body() override;

 private:
  // The activities of a deliver from `source` (to `target`, or its default target when null): false, with
  // the code and message, on failure or when there is nothing to deliver.
  bool get_activitylist(const SUM_Stream& source, const SUM_Stream& target, SUM_ActivityList& activities);
};

#endif  // WQWEB_RPCS_WQW_GET_ACTS_WITH_UNDELIVERED_WORK_RPC_H
