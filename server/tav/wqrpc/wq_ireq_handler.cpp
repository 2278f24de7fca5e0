#include "server/tav/wqrpc/wq_ireq_handler.h"

#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"

#include "server/tav/common/option_table.h"
#include "server/tav/tavrpc/caller_presence.h"
#include "server/tav/tavrpc/tavrpc_catalogue.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "lib/pellutil/log_adaptor.h"
#include "lib/tavrpcsvc/svc/svc_resume.h"
#include "platform/envsettings/env_setting.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/vcs_clock.h"

namespace WqRpc {

namespace {

constexpr const char* kSourceFile = "wqrpc_ireq";
constexpr const char* kResumeKeyElement = "TAVRPC_RESUME_KEY";
constexpr const char* kTimeOutErrorElement = "TimeOutError";
constexpr const char* kTimeOutTestElement = "TimeOutTest";
constexpr int kMessageCapacity = 10;
constexpr int kTestPromptTimeout = 600;

// The storage of one message exchange, wiped when it goes (an answer may carry a password).
class MessageArea {
 public:
  MessageArea() : area_(stg_create_area(0)) {}
  ~MessageArea() { stg_wipe_delete_area(area_); }
  MessageArea(const MessageArea&) = delete;
  MessageArea& operator=(const MessageArea&) = delete;
  stg_area_t get() const { return area_; }

 private:
  stg_area_t area_;
};

void log(TavRpc::Severity severity, const char* label, int line, const char* format, const char* a = "",
         const char* b = "", const char* c = "") {
  TavRpc::log_line(Log::LogAdaptor::logger_wqrpc, severity, kSourceFile, label, line, format, a, b, c);
}

Kesh::UMessage program_message(int index, const Kesh::UMessage::Arg& a1 = Kesh::UMessage::Arg(),
                               const Kesh::UMessage::Arg& a2 = Kesh::UMessage::Arg()) {
  return Kesh::UMessage(wqrpc_catalogue, index, a1, a2);
}

[[noreturn]] void raise_message(WqStatus& status, int line, const Kesh::UMessage& message) {
  status.raise(__FILE__, line, message);
}

const char* element(const ireq_msg_t* message, const char* name) {
  const char* value = nullptr;
  return message != nullptr && ireq_msg_get_element(message, name, &value) ? value : nullptr;
}

// The interaction requests' settings as an operator gives them, checked with every setting at the start: the
// seconds a question waits and the keep-alive switch (0: off); their margin, IREQ_REQUEST_TIMEOUT_DELTA, is
// the program's (program_hooks.cpp). -ireq_timeout and each login set them afterwards, and the program and
// the web library read them as decimal integers (env_number).
const envsettings::NumberSetting kRequestTimeout("IREQ_REQUEST_TIMEOUT", {0, 31536000}, 0);
const envsettings::NumberSetting kRequestKeepalive("IREQ_REQUEST_KEEPALIVE", TavCommon::kAnyInt32, 1);

// The environment value read as a decimal integer; 0 when it is not set.
int env_number(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : 0;
}

// The environment assignments of IREQ_REQUEST_KEEPALIVE.
void set_keepalive(bool on) { setenv("IREQ_REQUEST_KEEPALIVE", on ? "1" : "0", 1); }

// The reply file a question names (in `area`), or null.
const char* question_connection(stg_area_t area, const Kesh::UString& question) {
  const NativeString native(question);
  return native.get() != nullptr ? element(ireq_msg_from_string(area, native.get()), IREQ_MSG_CONNECTION)
                                 : nullptr;
}

}  // namespace

WqIreqHandler::WqIreqHandler(SVCXPRT* transport, const TavRpc::ProcedureEntry* row) {
  startup(transport, row);
}

void WqIreqHandler::manage_callbacks(bool enable) {
  constexpr const char* kLabel = "WqRpc::WqIreqHandler::manage_callbacks";
  log(TavRpc::Severity::info, kLabel, __LINE__, "%s (%s) %s", procedure_name(), resume_key(),
      enable ? "enable" : "disable");
  WQW_ZrCredsManager::ireq_stop_listener();
  if (enable) {
    if (WQW_ZrCredsManager::ireq_start_listener(ireq_listener_callback, const_cast<char*>(resume_key())) !=
        0) {
      throw std::runtime_error("Unable to initialize listener to support interaction requests");
    }
    // Keep-alive messages of a requester would reach the listener as questions of their own.
    set_keepalive(false);
  } else {
    set_keepalive(true);
  }
}

int WqIreqHandler::ireq_listener_callback(const char* request, void* key) {
  constexpr const char* kLabel = "WqRpc::WqIreqHandler::ireq_listener_callback";
  WqStatus status(kLabel);
  TavRpc::IreqHandler* handler = TavRpc::IreqHandler::lookup(static_cast<const char*>(key));
  if (handler == nullptr) {
    log(TavRpc::Severity::error, kLabel, __LINE__, "%s",
        "No ireq handler, unable to send ireq_error to caller, result=0");
    raise_message(status, __LINE__, program_message(MSG_IREQ_NO_HANDLER));
  }
  MessageArea area;
  const char* text = request != nullptr ? request : "";
  ireq_msg_t* message = ireq_msg_from_string(area.get(), text);
  if (message == nullptr || element(message, IREQ_MSG_PROTOCOL) == nullptr) {
    raise_message(status, __LINE__, program_message(MSG_IREQ_UNREADABLE, Kesh::UMessage::Arg(text)));
  }
  if (!handler->callbacks_enabled() || handler->inhibited()) {
    handler->report_error(ustring_from_native(text), program_message(MSG_IREQ_INHIBITED));
    log(TavRpc::Severity::info, kLabel, __LINE__, "%s %s", handler->procedure_name(),
        handler->callbacks_enabled() ? "inhibited" : "disabled");
    return 1;
  }
  char* keyed = nullptr;
  if (!ireq_msg_add_element(message, kResumeKeyElement, handler->resume_key()) ||
      ireq_msg_to_string(message, area.get(), &keyed) != 0 || keyed == nullptr) {
    raise_message(status, __LINE__, program_message(MSG_IREQ_UNREADABLE, Kesh::UMessage::Arg(text)));
  }
  log(TavRpc::Severity::debug, kLabel, __LINE__, "%s", "Requesting callback for buffer");
  log(TavRpc::Severity::debug, kLabel, __LINE__, "%s", keyed);
  const bool resumed = handler->request_callback(ustring_from_native(keyed));
  log(TavRpc::Severity::debug, kLabel, __LINE__, "Result=%s", resumed ? "1" : "0");
  return resumed ? 1 : 0;
}

bool WqIreqHandler::report_error(Kesh::UString request, Kesh::UMessage message) {
  const NativeString native_request(request);
  const NativeString native_error(message.message_string());
  return ireq_error(native_request.get() != nullptr ? native_request.get() : "",
                    native_error.get() != nullptr ? native_error.get() : "");
}

bool WqIreqHandler::ireq_error(const char* request, const char* error_text) {
  constexpr const char* kLabel = "WqRpc::WqIreqHandler::ireq_error";
  WqStatus status(kLabel);
  MessageArea area;
  const char* text = request != nullptr ? request : "";
  ireq_msg_t* message = ireq_msg_from_string(area.get(), text);
  TavRpc::IreqHandler* newest = TavRpc::IreqHandler::lookup(nullptr);
  log(TavRpc::Severity::info, kLabel, __LINE__, "(%s) send error response to requestor [%s]",
      newest != nullptr ? newest->resume_key() : "", error_text != nullptr ? error_text : "");
  if (message == nullptr) {
    raise_message(status, __LINE__, program_message(MSG_IREQ_UNREADABLE, Kesh::UMessage::Arg(text)));
  }
  const char* const required[] = {IREQ_MSG_PROTOCOL, IREQ_MSG_VERSION, IREQ_MSG_CONNECTION, IREQ_MSG_SEQ_ID};
  for (const char* name : required) {
    if (element(message, name) == nullptr) {
      raise_message(
          status, __LINE__,
          program_message(MSG_IREQ_MISSING_ELEMENT, Kesh::UMessage::Arg(name), Kesh::UMessage::Arg(text)));
    }
  }
  const char* connection = element(message, IREQ_MSG_CONNECTION);
  ireq_msg_t* response = ireq_msg_create(area.get(), element(message, IREQ_MSG_PROTOCOL),
                                         element(message, IREQ_MSG_VERSION), kMessageCapacity);
  char* response_text = nullptr;
  if (response == nullptr || !ireq_msg_add_element(response, IREQ_MSG_CONNECTION, connection) ||
      !ireq_msg_add_element(response, IREQ_MSG_SEQ_ID, element(message, IREQ_MSG_SEQ_ID)) ||
      !ireq_msg_add_element(response, IREQ_MSG_TYPE, "Error") ||
      !ireq_msg_add_element(response, IREQ_MSG_ERROR_MESSAGE, error_text != nullptr ? error_text : "") ||
      ireq_msg_to_string(response, area.get(), &response_text) != 0 || response_text == nullptr ||
      WQW_ZrCredsManager::ireq_send_response(response_text, connection) == 1) {
    raise_message(status, __LINE__,
                  program_message(MSG_IREQ_RESPONSE_WRITE, Kesh::UMessage::Arg(connection)));
  }
  return true;
}

bool WqIreqHandler::resume_callback(Kesh::UString answer) {
  constexpr const char* kLabel = "WqRpc::WqIreqHandler::resume_callback";
  WqStatus status(kLabel);
  MessageArea area;
  const NativeString native(answer);
  const char* text = native.get() != nullptr ? native.get() : "";
  ireq_msg_t* message = ireq_msg_from_string(area.get(), text);
  if (message == nullptr) {
    raise_message(status, __LINE__, program_message(MSG_IREQ_UNREADABLE, Kesh::UMessage::Arg(text)));
  }
  for (const char* name : {kResumeKeyElement, IREQ_MSG_CONNECTION}) {
    if (element(message, name) == nullptr) {
      raise_message(
          status, __LINE__,
          program_message(MSG_IREQ_MISSING_ELEMENT, Kesh::UMessage::Arg(name), Kesh::UMessage::Arg(text)));
    }
  }
  const std::string key = element(message, kResumeKeyElement);
  const std::string connection = element(message, IREQ_MSG_CONNECTION);
  SVCXPRT* transport = transport_handle();
  // Only a call waiting for its answer takes one, and only the first that comes.
  TavRpc::IreqHandler* suspended = TavRpc::IreqHandler::lookup(key.c_str());
  if (suspended == nullptr || !suspended->awaiting_answer()) {
    raise_message(status, __LINE__, program_message(MSG_IREQ_NO_SUSPENDED, Kesh::UMessage::Arg(key.c_str())));
  }
  // Its requester polls only the reply file its question named: an answer written to any other file (one
  // of an earlier question, a name with a character more) would let the call go on while the requester
  // waits out its whole time-out, and the server with it. Such an answer is refused, and the call waits on.
  const char* awaited = question_connection(area.get(), suspended->question());
  if (awaited == nullptr || connection != awaited) {
    raise_message(status, __LINE__,
                  program_message(MSG_IREQ_RESPONSE_WRITE, Kesh::UMessage::Arg(connection.c_str())));
  }
  char* answer_text = nullptr;
  if (ireq_msg_to_string(message, area.get(), &answer_text) != 0 || answer_text == nullptr) {
    raise_message(status, __LINE__, program_message(MSG_IREQ_UNREADABLE, Kesh::UMessage::Arg(text)));
  }
  perform_timeout_test(answer_text, "backend/resume_callback", 3);
  // The answer reaches its requester before the call goes on: one that cannot be delivered (a connection
  // file outside this process's channel, none at all) is refused here, and the call waits on for a good one.
  if (WQW_ZrCredsManager::ireq_send_response(answer_text, connection.c_str()) == 1) {
    raise_message(status, __LINE__,
                  program_message(MSG_IREQ_RESPONSE_WRITE, Kesh::UMessage::Arg(connection.c_str())));
  }
  if (element(message, kTimeOutErrorElement) != nullptr) {
    log(TavRpc::Severity::info, kLabel, __LINE__, "%s", "Inhibiting further Ireqs");
    set_inhibited();
  }
  const int resumed = ks_svc_resume_operation(KS_RESUME_RESUME, key.c_str(), &transport);
  if (resumed != KS_RESUME_OK) {
    const std::string code = std::to_string(resumed);
    log(TavRpc::Severity::error, kLabel, __LINE__, "Error resuming thread (%s) %s", code.c_str(),
        TavRpc::resume_status_text(resumed));
    raise_message(status, __LINE__,
                  program_message(MSG_IREQ_RESUME_FAILED, Kesh::UMessage::Arg(code.c_str())));
  }
  suspended->restart_reply(transport);
  return true;
}

int WqIreqHandler::perform_timeout_test(const char* text, const char* target, int factor) {
  constexpr const char* kLabel = "WqRpc::WqIreqHandler::perform_timeout_test";
  WqStatus status(kLabel);
  MessageArea area;
  ireq_msg_t* message = ireq_msg_from_string(area.get(), text != nullptr ? text : "");
  const char* pairs = element(message, kTimeOutTestElement);
  const char* protocol = element(message, IREQ_MSG_PROTOCOL);
  if (pairs == nullptr || protocol == nullptr) return 0;
  const int timeout = env_number("IREQ_REQUEST_TIMEOUT");
  const int delta = env_number("IREQ_REQUEST_TIMEOUT_DELTA");
  if (timeout < 1 || delta < 1 || pairs[0] == '\0') return 0;
  bool matching = false;
  const std::string list = pairs;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    const std::string pair = list.substr(at, end - at);
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) break;
    const std::string name = pair.substr(0, colon);
    const std::string value = pair.substr(colon + 1);
    if (name == "target") {
      if (value != (target != nullptr ? target : "")) return 0;
      matching = true;
    } else if (name == "protocol" && value.find(protocol) == std::string::npos) {
      return 0;
    }
    at = end + 1;
  }
  if (!matching) return 0;
  const int seconds = factor * delta + timeout;
  char line[64];
  std::snprintf(line, sizeof line, "%d", seconds);
  log(TavRpc::Severity::debug, kLabel, __LINE__, "Begin timeout sleep for %s seconds", line);
  // The wait runs on the libraries' clock, which tests scale.
  vcstore_sleep(seconds);
  log(TavRpc::Severity::debug, kLabel, __LINE__, "%s", "Complete timeout sleep");
  return seconds;
}

int WqIreqHandler::wait_for_answer(int seconds) {
  // The channel counts seconds of the libraries' clock, which tests scale.
  TavRpc::IreqHandler::serve_while_awaiting_answer(seconds * vcstore_time_scale());
  return TavRpc::caller_gone() ? 0 : 1;
}

int WqIreqHandler::question_gate(const char* request) {
  constexpr const char* kLabel = "WqRpc::WqIreqHandler::question_gate";
  if (!TavRpc::IreqHandler::call_waiting()) return 1;
  // Another call waits for its answer: this question would wait inside that wait, and hold it until this
  // one's own answer or time-out, whoever asked it. It is refused at once, as the framework refuses a
  // second question of a call (the asker hears that an interaction request is already in progress).
  const Kesh::UMessage refusal(TavRpc::tavrpc_catalogue, TavRpc::MSG_IREQ_IN_PROGRESS,
                               Kesh::UMessage::Arg(ustring_from_native(request)));
  const NativeString text(refusal.message_string());
  log(TavRpc::Severity::info, kLabel, __LINE__, "%s", "a call waits for its answer: the question is refused");
  ireq_error(request, text.get() != nullptr ? text.get() : "");
  return 0;
}

bool WqIreqHandler::ireq_test(const char* name) {
  constexpr const char* kLabel = "WqRpc::WqIreqHandler::ireq_test";
  WqStatus status(kLabel);
  MessageArea area;
  ireq_msg_t* request = ireq_msg_create(area.get(), "Wqprompt", "1.0", kMessageCapacity);
  const char* const elements[][2] = {{"kind", "proceed"},
                                     {"type", "IMSG_ERR"},
                                     {"prompt", "_LOOPBACK_PROPS_ITER"},
                                     {"mask", "abort|proceed"},
                                     {"default", "proceed"}};
  bool built = request != nullptr;
  for (const auto& pair : elements) built = built && ireq_msg_add_element(request, pair[0], pair[1]);
  ireq_msg_t* reply = nullptr;
  if (!built || WQW_ZrCredsManager::ireq_send_request("Wqprompt", "1.0", area.get(), request, &reply,
                                                      kTestPromptTimeout) == 1) {
    raise_message(status, __LINE__,
                  program_message(MSG_IREQ_INTERNAL_SEND, Kesh::UMessage::Arg(name != nullptr ? name : "")));
  }
  const char* response = element(reply, "Response");
  return response != nullptr && std::strcmp(response, "proceed") == 0;
}

const char* make_ireq_handler(SVCXPRT* transport, const TavRpc::ProcedureEntry* row) {
  WqIreqHandler* handler = new WqIreqHandler(transport, row);
  return handler->resume_key();
}

}  // namespace WqRpc
