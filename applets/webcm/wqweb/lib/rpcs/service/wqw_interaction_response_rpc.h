// "WQW_WQase::interaction_response_rpc": carries the client's answer to a question a running operation
// asked through the interaction-request channel. Arguments: MsgProtocol, MsgVersion, MsgConnection (the
// requestor's reply file), then any number of "name=value" lines, each one element of the answer in order
// ("%0A" in a value stands for a newline). The answer is written to the reply file, which must be one of this
// process's channel; then one part "InteractionResponseResult" with the header InteractionResponseResult
// "OK". An answer that cannot be encoded or written gives 1001 (and, for a reply file the channel refuses,
// "wqw_rpcs" text 0 naming MsgConnection), no part and nothing written.
#ifndef WQWEB_RPCS_WQW_INTERACTION_RESPONSE_RPC_H
#define WQWEB_RPCS_WQW_INTERACTION_RESPONSE_RPC_H

#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_InteractionResponseRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::interaction_response_rpc"; }
  void send_response_body() override;

 private:
  // The requestor's connection and the answer (from the pool's area), both NULL when the arguments fail.
  void unmarshal_args(const char*& connection, ireq_msg_t*& message);
  // The confirmation part, its header carrying `text`.
  void send_result(const char* text);
};

#endif  // WQWEB_RPCS_WQW_INTERACTION_RESPONSE_RPC_H
