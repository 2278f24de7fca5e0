// WQW_WQase: the facade's life and its message capture: the messages the libraries print while a facade
// lives are recorded by it, and a response's "Status" part asks for them.
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/vob/tbs_pname.h"

using namespace wqw_wqase_internal;

// Records the text that the message layer prints while facades are alive and gives it back joined
// by type. A new facade goes onto a process-wide stack and the message layer is pointed at it, so
// the newest live facade receives the messages; when one dies, the output goes to the newest
// remaining facade or back to the procedures saved at the start. A captured text is copied once
// into the facade's pool and listed twice, under its type and among all messages. Lists, copies
// and joined texts share that pool, so clear_msg_text invalidates them together.
char WQW_WQase::s_ext_string[16];

// The redirect and prompt procedures handed to the message layer, and the stack of live facades that decides
// which of them receives the messages.
struct WqaseCapture {
  static void plain(void* user, char* text) {
    static_cast<WQW_WQase*>(user)->handle_message(WQW_WQase::OUTPUT_PLAIN, text);
  }
  // The text is recorded before it is traced, and handle_message strips it in place, so with
  // capture on the trace shows the stripped form.
  static void warn(void* user, char* text) {
    static_cast<WQW_WQase*>(user)->handle_message(WQW_WQase::OUTPUT_WARNING, text);
    WQW_Trace trace(WQW_Trace::WQRC, k_class, "wqw_handle_warn_message");
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.traceMsg("wqw_handle_warn_message", text);
    }
  }
  static void error(void* user, char* text) {
    static_cast<WQW_WQase*>(user)->handle_message(WQW_WQase::OUTPUT_ERROR, text);
    WQW_Trace trace(WQW_Trace::WQRC, k_class, "wqw_handle_err_message");
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.traceMsg("wqw_handle_err_message", text);
    }
  }
  static void echo(void*, char* text) { WQW_Trace::write_to_trace_file(text); }
  // No library operation ever waits for an interactive answer.
  static int no_prompt(void*, const char*, char*, size_t) { return 1; }

  // The index is the message kind: entries 0 to 3 are recorded as plain text, 4 and 5 as warnings,
  // 6 and 7 as errors, while 8 and 9 reach only the trace file. The order must follow the
  // numbering of the kinds.
  static constexpr imsg_output_proc_t redirects[IMSG_KIND_COUNT] = {
      plain, plain, plain, plain, warn, warn, error, error, echo, echo, imsg_append_proc_suppress};
  static constexpr imsg_prompt_proc_t prompts[IMSG_PROMPT_COUNT] = {no_prompt, no_prompt, no_prompt,
                                                                    no_prompt, no_prompt, no_prompt};

  // What the message layer had before the first live facade took over.
  struct Saved {
    imsg_output_proc_t procs[IMSG_KIND_COUNT];
    void* user;
  };
  static Saved& saved() {
    static Saved s;
    return s;
  }
  static std::vector<WQW_WQase*>& live() {
    static std::vector<WQW_WQase*>* facades = new std::vector<WQW_WQase*>;  // outlives static destructors
    return *facades;
  }

  // The earlier procedures are saved only when the stack is empty. With a facade already live the
  // layer holds our own table, and saving that would make the last pop restore a pointer to a dead
  // facade.
  static void push(WQW_WQase* facade) {
    if (live().empty()) {
      imsg_get_redirect_procs(saved().procs, IMSG_KIND_COUNT, &saved().user);
    }
    live().push_back(facade);
    imsg_set_redirect_procs(redirects, IMSG_KIND_COUNT, facade);
    imsg_use_prompt_procs(prompts, facade);
  }

  // The facade is removed wherever it stands, so facades may die in any order: with A and B live,
  // destroying A leaves B as the receiver.
  static void pop(WQW_WQase* facade) {
    std::vector<WQW_WQase*>& facades = live();
    facades.erase(std::remove(facades.begin(), facades.end(), facade), facades.end());
    if (facades.empty()) {
      imsg_set_redirect_procs(saved().procs, IMSG_KIND_COUNT, saved().user);
      imsg_use_prompt_procs(nullptr, nullptr);
    } else {
      imsg_set_redirect_procs(redirects, IMSG_KIND_COUNT, facades.back());
      imsg_use_prompt_procs(prompts, facades.back());
    }
  }
};

// Before C++17 a static constexpr array that is passed by address also needs a definition outside
// its class.
constexpr imsg_output_proc_t WqaseCapture::redirects[IMSG_KIND_COUNT];
constexpr imsg_prompt_proc_t WqaseCapture::prompts[IMSG_PROMPT_COUNT];

WQW_WQase::WQW_WQase()
    : message_pool(new WCM_MemPool),
      all_messages(nullptr),
      all_message_count(0),
      type_messages{nullptr, nullptr, nullptr},
      type_message_counts{0, 0, 0},
      capture(false) {
  // capture is still false at this point, so anything the extension lookup prints arrives here and
  // is dropped.
  WqaseCapture::push(this);
  char ext[TBS_PNAME_SIZE];
  // The string is shared by all facades. It is replaced only when the lookup succeeds and the text
  // fits with its terminator, at most 15 characters; otherwise it keeps its value.
  if (tbs_version_ext_pname(ext, nullptr, nullptr) == 0 && std::strlen(ext) < sizeof s_ext_string) {
    std::strcpy(s_ext_string, ext);
  }
  capture = true;
}

WQW_WQase::~WQW_WQase() {
  // Unhooking comes first, so that no message can reach this facade once its pool is gone.
  WqaseCapture::pop(this);
  delete message_pool;
}

void WQW_WQase::handle_message(OutputType type, char* text) {
  if (!capture || text == nullptr || type < OUTPUT_PLAIN || type > OUTPUT_ERROR) {
    return;
  }
  imsg_strip_style_chars(text, text);
  char* copy = message_pool->strdup(text);
  if (copy == nullptr) {
    return;
  }
  if (all_messages == nullptr) {
    all_messages = static_cast<char**>(message_pool->flex_alloc(sizeof(char*), 64, 64));
  }
  if (all_messages != nullptr) {
    all_messages = static_cast<char**>(message_pool->flex_ensure_room(all_messages, all_message_count));
  }
  if (type_messages[type] == nullptr) {
    type_messages[type] = static_cast<char**>(message_pool->flex_alloc(sizeof(char*), 8, 8));
  }
  if (type_messages[type] != nullptr) {
    type_messages[type] =
        static_cast<char**>(message_pool->flex_ensure_room(type_messages[type], type_message_counts[type]));
  }
  // Both lists need room before either is written, so a message is listed in both or in neither.
  if (all_messages == nullptr || type_messages[type] == nullptr) {
    return;
  }
  all_messages[all_message_count++] = copy;
  type_messages[type][type_message_counts[type]++] = copy;
}

// One pass adds up the lengths and a second copies the texts end to end, with no separator: "ab\n"
// and "c\n" take 5 characters plus the terminator. The result lies in the facade's own pool, not
// in the one passed, and lasts until clear_msg_text or the destructor. No text at all gives null.
char* WQW_WQase::msg_text(OutputType type, WCM_MemPool&) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "msg_txt");
  if (type < OUTPUT_PLAIN || type > OUTPUT_ALL) {
    return nullptr;
  }
  char** list = type == OUTPUT_ALL ? all_messages : type_messages[type];
  const int count = type == OUTPUT_ALL ? all_message_count : type_message_counts[type];
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    total += std::strlen(list[i]);
  }
  if (total == 0) {
    return nullptr;
  }
  char* text = message_pool->charalloc(static_cast<unsigned int>(total + 1));
  if (text == nullptr) {
    return nullptr;
  }
  char* end = text;
  for (int i = 0; i < count; ++i) {
    const size_t n = std::strlen(list[i]);
    std::memcpy(end, list[i], n);
    end += n;
  }
  *end = '\0';
  return text;
}

// Messages are counted here, not characters, so a list of empty texts gives true although msg_text
// returns null for it.
bool WQW_WQase::have_msg_text(OutputType type) const {
  if (type == OUTPUT_ALL) {
    return all_message_count > 0;
  }
  return type >= OUTPUT_PLAIN && type < OUTPUT_ALL && type_message_counts[type] > 0;
}

// The lists themselves live in the pool, so the pointers are reset along with the counts; the next
// message allocates new lists.
void WQW_WQase::clear_msg_text() {
  all_messages = nullptr;
  all_message_count = 0;
  for (int t = 0; t < 3; ++t) {
    type_messages[t] = nullptr;
    type_message_counts[t] = 0;
  }
  message_pool->free();
}

// The previous setting is returned so that a caller can put it back.
bool WQW_WQase::capture_msg_text(bool on) {
  const bool old = capture;
  capture = on;
  return old;
}

void WQW_WQase::rpc_dispatch_error(std::ostream& out, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rpc_dispatch_error");
  // No method is called on the response: its constructor and destructor do all the writing.
  WQW_RpcResponse response(&pool, &status, out, this);
}

bool WQW_WQase::has_non_ok_messages() const {
  return have_msg_text(OUTPUT_WARNING) || have_msg_text(OUTPUT_ERROR);
}

const char* WQW_WQase::all_messages_text(WCM_MemPool& pool) { return msg_text(OUTPUT_ALL, pool); }
