// "WQW_WQase::get_history_rpc": the events of the object at a path in a view, newest first. Arguments: Scope
// (below the view root; a path leaving the view is refused with 1001), ViewUuid. Per event a part "History"
// (Time, Kind, CreatedUser, Host, Object, Version: empty when the event has no version text) followed by a
// part "HistoryComment" whose body is the event's comment without carriage returns. The events come in pages
// of 200 through the facade's history cursor, each page in a scratch pool emptied before the next; a failing
// page ends the history with the parts of the earlier pages sent.
#ifndef WQWEB_RPCS_WQW_GET_HISTORY_RPC_H
#define WQWEB_RPCS_WQW_GET_HISTORY_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetHistoryRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_history_rpc"; }
  void send_response_body() override;

  // Events per page.
  enum { k_page_size = 200 };

 private:
  void unmarshal_args(char*& scope, char*& view_uuid);
  void sendHistory(const char* root, const char* scope);
};

#endif  // WQWEB_RPCS_WQW_GET_HISTORY_RPC_H
