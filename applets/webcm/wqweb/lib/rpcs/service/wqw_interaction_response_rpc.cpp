/*
 * Turns the request's lines into one interaction message and hands it to the requestor waiting on
 * the named connection. The message is built in the pool's area, encoded to text and only then
 * sent, so an encoding failure leaves the connection untouched. The confirmation part is written
 * last, after the send has succeeded.
 */
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_interaction_response_rpc.h"

#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_InteractionResponseRpc";
const char k_part[] = "InteractionResponseResult";
// Room for the elements of a first answer; the message grows beyond it.
constexpr int k_initial_elements = 10;

}  // namespace

void WQW_InteractionResponseRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  const char* connection = nullptr;
  ireq_msg_t* message = nullptr;
  unmarshal_args(connection, message);
  if (!status()->is_ok() || message == nullptr) return;
  char* text = nullptr;
  if (ireq_msg_to_string(message, pool()->get_area(), &text) != 0 || text == nullptr) {
    status()->set_status(WCM_STATUS_ERROR);
    return;
  }
  // Zero means success here and in ireq_msg_to_string(), whereas ireq_msg_add_element() reports
  // success with 1.
  if (ireq_response_send(text, connection) != 0) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), 0, IREQ_MSG_CONNECTION);
    return;
  }
  send_result("OK");
}

void WQW_InteractionResponseRpc::unmarshal_args(const char*& connection, ireq_msg_t*& message) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  connection = nullptr;
  message = nullptr;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* protocol = args.text(IREQ_MSG_PROTOCOL);
  const char* version = args.text(IREQ_MSG_VERSION);
  const char* reply_file = args.text(IREQ_MSG_CONNECTION);
  if (!args.ok()) return;
  ireq_msg_t* answer = ireq_msg_create(pool()->get_area(), protocol, version, k_initial_elements);
  if (answer == nullptr) {
    status()->set_status(WCM_STATUS_ERROR);
    return;
  }
  // The three message fields have been consumed by now, so whatever lines remain are elements,
  // with names that are not checked here.
  while (args.more()) {
    char* name = nullptr;
    char* value = nullptr;
    args.parser().next_arg(name, &value, *status());
    if (!status()->is_ok()) return;
    // A value "a%0Ab" is stored as two lines, "a" and "b".
    if (ireq_msg_add_element(answer, name, unescape_newlines(value)) != 1) {
      status()->set_status(WCM_STATUS_ERROR);
      return;
    }
  }
  // The outputs are set only once every element is in, so the caller cannot send a partly built
  // answer.
  connection = reply_file;
  message = answer;
}

void WQW_InteractionResponseRpc::send_result(const char* text) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_result");
  WQW_ResultPart part(k_part);
  // The same constant names both the part and its header.
  part.add_header(k_part, text);
  write_part(part, false);
}
