#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/site/site_groups.h"
#include "platform/vcstore/view/sum_string_list.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_ob.h"

char WQW_WQase::s_ext_string[16];

namespace {

const char k_class[] = "WQW_WQase";

}  // namespace

// The redirect and prompt procedures handed to the message layer, and the stack of live facades that decides
// which of them receives the messages.
struct WqaseCapture {
  static void plain(void* user, char* text) {
    static_cast<WQW_WQase*>(user)->handle_message(WQW_WQase::OUTPUT_PLAIN, text);
  }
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

  static void push(WQW_WQase* facade) {
    if (live().empty()) {
      imsg_get_redirect_procs(saved().procs, IMSG_KIND_COUNT, &saved().user);
    }
    live().push_back(facade);
    imsg_set_redirect_procs(redirects, IMSG_KIND_COUNT, facade);
    imsg_use_prompt_procs(prompts, facade);
  }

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

constexpr imsg_output_proc_t WqaseCapture::redirects[IMSG_KIND_COUNT];
constexpr imsg_prompt_proc_t WqaseCapture::prompts[IMSG_PROMPT_COUNT];

WQW_WQase::WQW_WQase()
    : message_pool(new WCM_MemPool),
      all_messages(nullptr),
      all_message_count(0),
      type_messages{nullptr, nullptr, nullptr},
      type_message_counts{0, 0, 0},
      capture(false) {
  WqaseCapture::push(this);
  char ext[TBS_PNAME_SIZE];
  if (tbs_version_ext_pname(ext, nullptr, nullptr) == 0 && std::strlen(ext) < sizeof s_ext_string) {
    std::strcpy(s_ext_string, ext);
  }
  capture = true;
}

WQW_WQase::~WQW_WQase() {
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
  if (all_messages == nullptr || type_messages[type] == nullptr) {
    return;
  }
  all_messages[all_message_count++] = copy;
  type_messages[type][type_message_counts[type]++] = copy;
}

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

bool WQW_WQase::have_msg_text(OutputType type) const {
  if (type == OUTPUT_ALL) {
    return all_message_count > 0;
  }
  return type >= OUTPUT_PLAIN && type < OUTPUT_ALL && type_message_counts[type] > 0;
}

void WQW_WQase::clear_msg_text() {
  all_messages = nullptr;
  all_message_count = 0;
  for (int t = 0; t < 3; ++t) {
    type_messages[t] = nullptr;
    type_message_counts[t] = 0;
  }
  message_pool->free();
}

bool WQW_WQase::capture_msg_text(bool on) {
  const bool old = capture;
  capture = on;
  return old;
}

void WQW_WQase::rpc_dispatch_error(std::ostream& out, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rpc_dispatch_error");
  WQW_RpcResponse response(&pool, &status, out, this);
}

namespace {

const char k_groups_variable[] = "WIQMAR_GROUPS";
constexpr size_t k_path_size = 1024;
constexpr size_t k_leaf_size = 256;

// wqw_lib texts.
enum { k_msg_cannot_create_path = 28, k_msg_tmpdir = 241, k_msg_no_group = 243, k_msg_not_member = 244 };
// The libraries' own texts.
enum { k_tbs_copy_failed = 24, k_tbs_unexpected_value = 38 };

int status_from_errno() {
  const int err = errno;
  return err != 0 ? tbs_errno2status(err) : WCM_STATUS_ERROR;
}

bool climbs_out(const char* relative) {
  std::string path(relative);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) {
      end = path.size();
    }
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// A random non-negative number from the kernel's source.
int random_number() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<uint32_t>(getpid());
  }
  return static_cast<int>(value & 0x7fffffffu);
}

}  // namespace

void WQW_WQase::impersonate(const char* user, const char* password, const char* domain,
                            bool skip_password_check, const char* primary_group, const char*,
                            WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "impersonate");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace(skip_password_check ? "Login requested to skip password verification..."
                                         : "Login requested with password verification...");
  }
  status.clear();
  const bool group_given = primary_group != nullptr && primary_group[0] != '\0';
  if (group_given && !vcs_site_group_exists(primary_group)) {
    status.set_status(WCM_STATUS_NO_SUCH_GROUP);
    status.format(_wqw_lib_lib_msg_table_adr(), k_msg_no_group, primary_group);
    return;
  }
  nt_token_t token = nullptr;
  int code = nt_logon_user(user, domain, password, &token);
  if (code == 0 && group_given && !vcs_site_user_in_group(user, primary_group)) {
    nt_close_token(token);
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wqw_lib_lib_msg_table_adr(), k_msg_not_member, primary_group);
    return;
  }
  if (code == 0) {
    code = nt_impersonate_logged_on_user(token);
  }
  nt_close_token(token);
  if (code == 0) {
    nt_impersonate_user();
    return;
  }
  char text[1024] = {};
  nt_get_error_string(code, 0, sizeof text, text);
  status.set_status(WCM_STATUS_ERROR);
  status.add_text(text);
}

void WQW_WQase::set_groups_ev(const SUM_String& groups) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_groups_ev");
  if (groups.length() > 0) {
    setenv(k_groups_variable, groups.string(), 1);
  }
}

void WQW_WQase::get_wiqmar_groups_string(SUM_StringList& list, SUM_String& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_wiqmar_groups_string");
  if (list.is_empty()) {
    return;
  }
  std::string joined;
  for (int i = 0; i < list.count(); ++i) {
    if (i > 0) {
      joined += ';';
    }
    joined += list.at(i).string();
  }
  out.assign(joined);
}

void WQW_WQase::get_wiqmar_groups_list(SUM_String& text, SUM_StringList& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_wiqmar_groups_list");
  if (text.length() == 0) {
    return;
  }
  out.clear();
  const std::string all(text.string());
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) {
      end = all.size();
    }
    if (end > start) {
      out.append(SUM_String(all.substr(start, end - start).c_str()));
    }
    start = end + 1;
  }
}

int WQW_WQase::check_tmpdir(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "check_tmpdir");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  if (tracing) {
    trace.writeTrace("Checking tmp directory");
  }
  char dir[k_path_size] = {};
  const bool have_dir = fileutl_get_tmpdir(0, dir, sizeof dir, 0) == 0;
  if (!have_dir) {
    dir[0] = '\0';
  }
  if (tracing) {
    trace.writeTrace("Checking tmp directory %s for write.", dir);
  }
  const bool writable = have_dir && is_dir_writable(dir) == 1;
  if (tracing) {
    trace.writeTrace("Tmp directory %s ok.", writable ? "" : "NOT");
  }
  if (writable) {
    status.set_status(WCM_STATUS_OK);
    return 1;
  }
  status.set_status(WCM_STATUS_ERROR);
  status.format(_wqw_lib_lib_msg_table_adr(), k_msg_tmpdir, dir);
  return 0;
}

int WQW_WQase::is_dir_writable(const char* dir) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_dir_writable");
  if (dir == nullptr) {
    return 0;
  }
  const char* separator = fileutl_match_trailing_sep(dir) ? "" : "/";
  char name[k_path_size];
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int n =
        std::snprintf(name, sizeof name, "%s%s%s%010d", dir, separator, "WQWEB_TMPFILE_", random_number());
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
      return 0;  // the probe name does not fit: not writable for this purpose
    }
    const int fd = open(name, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      unix_nt_unlink(name);
      return 1;
    }
    if (errno != EEXIST) {
      return 0;
    }
  }
  return 0;
}

void WQW_WQase::set_process_default_rgy_region(const char* region, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_process_default_rgy_region");
  status.set_status(rgy_set_process_default_region(region));
}

void WQW_WQase::vob_cache_action(int action) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "vob_cache_action");
  if (action >= CACHE_ACTION_0 && action <= CACHE_ACTION_3) {
    vob_ob_all_cache_action(0, action + 1, 1);
  } else {
    imsg_print(IMSG_KIND_WARNING, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_unexpected_value,
               "WQW_WQase::vob_cache_action");
  }
}

void WQW_WQase::uuid_to_viewroot(const char* uuid, SUM_String& root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "uuid_to_viewroot");
  SUM_Uuid view_uuid;
  if (!status.set_status(SUM_Uuid::construct_from_string(uuid, view_uuid))) {
    return;
  }
  SUM_View view;
  if (!status.set_status(SUM_View::construct_from_uuid(view_uuid, view))) {
    return;
  }
  status.set_status(view.view_root(root));
}

void WQW_WQase::copy_file(const char* source, const char* root, const char* relative, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "copy_file");
  char destination[k_path_size] = {};
  if (root == nullptr || relative == nullptr || source == nullptr) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  const bool fits = strutl_cpy_buf(destination, root, sizeof destination) == 0 &&
                    strutl_concat(destination, relative, sizeof destination) == 0;
  if (!fits || climbs_out(relative)) {
    status.set_status(fits ? WCM_STATUS_TEXT_TOO_LONG : WCM_STATUS_PATH_TOO_LONG);
    status.format(_wqw_lib_lib_msg_table_adr(), k_msg_cannot_create_path, destination, status.strerror());
    return;
  }
  errno = 0;
  if (fileutl_mkpath(destination, 0775, 0) != 0) {
    status.set_status(status_from_errno());
    status.format(_wqw_lib_lib_msg_table_adr(), k_msg_cannot_create_path, destination, status.strerror());
    return;
  }
  errno = 0;
  if (fileutl_cp(source, destination, 8192) != 0) {
    status.set_status(status_from_errno());
    status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_copy_failed, source, destination, status.strerror());
  }
}

void WQW_WQase::rename_path(char* from, char* to, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rename_path");
  if (from == nullptr || to == nullptr) {
    return;
  }
  std::string current_from(from);
  std::string current_to(to);
  while (!fileutl_is_root_pn(current_from.c_str())) {
    char from_dir[k_path_size];
    char to_dir[k_path_size];
    char leaf[k_leaf_size];
    if (fileutl_strip_leaf(current_from.c_str(), from_dir, sizeof from_dir, leaf, sizeof leaf) != 0 ||
        fileutl_strip_leaf(current_to.c_str(), to_dir, sizeof to_dir, leaf, sizeof leaf) != 0) {
      return;
    }
    if (from_dir[0] == '\0') {
      std::strcpy(from_dir, ".");
    }
    if (to_dir[0] == '\0') {
      std::strcpy(to_dir, ".");
    }
    // A parent that is the path itself ("." for a relative leaf) ends the walk.
    if (current_from == from_dir) {
      return;
    }
    if (unix_nt_access(from_dir, 0) == 0 && std::strcmp(from_dir, to_dir) != 0) {
      errno = 0;
      if (fileutl_rename(from_dir, to_dir) != 0) {
        status.set_status(status_from_errno());
        status.format(_wqw_lib_lib_msg_table_adr(), k_msg_cannot_create_path, to, status.strerror());
        return;
      }
    }
    current_from = from_dir;
    current_to = to_dir;
  }
}

WQW_Credutl::WQW_Credutl()
    : uid_(0), primary_gid_(0), group_count_(0), group_list_(nullptr), second_buffer_(nullptr) {}

WQW_Credutl::~WQW_Credutl() {
  stg_free(group_list_);
  stg_free(second_buffer_);
}

int WQW_Credutl::init_credentials(unsigned long uid, unsigned long primary_gid, int count,
                                  const unsigned long* groups) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_Credutl", "init_credentials");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  uid_ = uid;
  primary_gid_ = primary_gid;
  if (count < 0 || (count > 0 && groups == nullptr)) {
    count = 0;
  }
  unsigned long* scratch =
      static_cast<unsigned long*>(stg_malloc(sizeof(unsigned long) * static_cast<size_t>(count)));
  if (scratch == nullptr) {
    errno = ENOMEM;
    return 1062;
  }
  int others = 0;
  for (int i = 0; i < count; ++i) {
    if (groups[i] != primary_gid) {
      scratch[others++] = groups[i];
    }
  }
  if (tracing) {
    trace.writeTrace("Allocating %d groups", others);
  }
  stg_free(group_list_);
  group_list_ = nullptr;
  group_count_ = 0;
  group_list_ = static_cast<unsigned long*>(stg_malloc(sizeof(unsigned long) * static_cast<size_t>(others)));
  if (group_list_ == nullptr) {
    stg_free(scratch);
    errno = ENOMEM;
    return 1062;
  }
  int kept = 0;
  for (int i = 0; i < others; ++i) {
    if (kept > 0 && group_list_[kept - 1] == scratch[i]) {
      continue;
    }
    group_list_[kept++] = scratch[i];
    if (tracing) {
      trace.writeTrace("group_list[%d] = %d", kept, static_cast<int>(scratch[i]));
    }
  }
  group_count_ = kept;
  if (tracing) {
    trace.writeTrace("Group size is %d", group_count_);
  }
  stg_free(scratch);
  return 0;
}

int WQW_Credutl::has_group(unsigned long gid) const {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_Credutl", "has_group");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  if (tracing) {
    trace.writeTrace("Looking for group %d", static_cast<int>(gid));
  }
  if (gid == primary_gid_) {
    if (tracing) {
      trace.writeTrace("God was prim gid %d", static_cast<int>(gid));
    }
    return group_count_;
  }
  for (int i = 0; i < group_count_; ++i) {
    if (tracing) {
      trace.writeTrace("Checking against group [%d] = %d", i, static_cast<int>(group_list_[i]));
    }
    if (group_list_[i] == gid) {
      return i;
    }
  }
  return -1;
}
