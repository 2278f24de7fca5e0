#include "applets/webcm/wqweb/lib/ireq/wqw_keepalive_flush.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/envsettings/env_setting.h"

namespace {

const char k_buffer_size_name[] = "WQRC_CGI_BUFFER_SIZE";
constexpr int k_default_buffer_size = 136001;
// Upper bound of the setting: a filler is held in memory for the life of the process.
constexpr int k_max_buffer_size = 64 * 1024 * 1024;
// Below 1: no filler; above the largest: the largest.
const envsettings::NumberSetting k_buffer_size(k_buffer_size_name, {INT32_MIN, INT32_MAX},
                                               k_default_buffer_size);

// The filler text (heap area of the libraries' storage) and whether it has been built.
struct Padding {
  char* text = nullptr;
  size_t size = 0;
  bool built = false;
};

Padding& padding() {
  static Padding p;
  return p;
}

bool build_padding(const WQW_Trace& trace) {
  Padding& p = padding();
  WCM_MemPool scratch;
  ireq_msg_t* msg = ireq_msg_create(scratch.get_area(), "PROTOCOL_KEEPALIVE", "1.0", 4);
  const char* setting = std::getenv(k_buffer_size_name);
  int n = static_cast<int>(k_buffer_size.value());
  if (n > k_max_buffer_size) {
    n = k_max_buffer_size;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("EV (%s) = (%s); bufsize = %d", k_buffer_size_name,
                     setting != nullptr ? setting : "(unset)", n);
  }
  if (n < 1) {
    p.size = 0;
    p.built = true;
    return true;
  }
  char* filler = scratch.charalloc(static_cast<unsigned int>(n));
  char* text = nullptr;
  if (msg == nullptr || filler == nullptr) {
    return false;
  }
  std::memset(filler, 'x', static_cast<size_t>(n) - 1);
  filler[n - 1] = '\0';
  if (!ireq_msg_add_element(msg, "DUMMY", filler) || ireq_msg_to_string(msg, STG_HEAP_AREA, &text) != 0 ||
      text == nullptr || text[0] == '\0') {
    stg_free(text);
    return false;
  }
  p.text = text;
  p.size = std::strlen(text);
  p.built = true;
  return true;
}

}  // namespace

bool buffer_flush(WQW_RpcResponse* response) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQWEB", "buffer_flush");
  if (!padding().built && !build_padding(trace)) {
    return false;
  }
  if (padding().size > 0 && response != nullptr) {
    // The whole message text is the body, so the client reads a complete keep-alive message.
    WQW_MultipartData part(wqw_mp::INTERACTION_REQUEST, wqw_mp::TEXT_PLAIN, nullptr, padding().text,
                           static_cast<int64_t>(padding().size));
    response->write_part(part, true);
  }
  return true;
}
