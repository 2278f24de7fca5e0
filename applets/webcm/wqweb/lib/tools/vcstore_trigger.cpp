// vcstore_trigger: the trigger process of the version-control stand-in's "ask" behaviour. It puts one
// question to the remote user through the interaction-request channel named by IREQ_REQUEST_FILENAME and
// exits 0 when the answer is a "Message", 1 on any other answer, a failure or a time-out (the channel prints
// why on standard error).
//
//   vcstore_trigger <question>
//
// The request is a "VcsTrigger" 1.0 message whose "Question" element holds the question; it waits 300
// seconds unless IREQ_REQUEST_TIMEOUT says otherwise.
#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"
#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "platform/vcstore/base/stg.h"

#include <string>

namespace {

constexpr int k_timeout_seconds = 300;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  stg_area_t area = stg_create_area(0);
  ireq_msg_t* request = ireq_msg_create(area, "VcsTrigger", "1.0", 4);
  ireq_msg_t* reply = nullptr;
  const bool answered = request != nullptr && ireq_msg_add_element(request, "Question", argv[1]) &&
                        ireq_request_send("VcsTrigger", "1.0", area, request, &reply, k_timeout_seconds) == 0;
  const char* type = nullptr;
  const bool message = answered && reply != nullptr && ireq_msg_get_element(reply, IREQ_MSG_TYPE, &type) &&
                       std::string(type) == "Message";
  stg_delete_area(area);
  return message ? 0 : 1;
}
