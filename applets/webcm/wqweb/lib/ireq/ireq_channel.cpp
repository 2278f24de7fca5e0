#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/ireq_lib_msgs.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/vcs_clock.h"

namespace {

// Catalogue indexes of "ireq_lib".
enum {
  k_wrong_seq_id = 0,
  k_client_error = 1,
  k_reply_not_parsed = 2,
  k_no_request = 4,
  k_no_reply_name = 5,
  k_cannot_add = 6,
  k_cannot_write = 7,
  k_cannot_delete = 8,
  k_missing_field = 9,
  k_timed_out = 10,
  k_cannot_serialize = 11
};

const char k_env_name[] = "IREQ_REQUEST_FILENAME";
constexpr size_t k_name_size = 256;
constexpr int k_registration_interval = 500;
constexpr int k_keepalive_interval = 60;
// Message files beyond this size are not read: the largest message of the system is a filler of about 136 KB.
constexpr int64_t k_max_message_file = 64 * 1024 * 1024;
// An answer longer than this is not written: answers come from the client as a web value or a resume
// argument, both at most 1 MiB.
constexpr size_t k_max_answer = 1024 * 1024;
// Answers to reply names no question is known to wait on (any connection may send one) are kept at most
// this many at once: a further one removes the oldest of them first.
constexpr size_t k_max_unclaimed_answers = 8;
// The reply names of the latest questions that came in through the request file (trigger processes wait on
// them), at most this many.
constexpr size_t k_max_trigger_questions = 16;

// The listener in place, as ireq_listener_start and ireq_listener_stop leave it.
struct ListenerState {
  char request_file[k_name_size] = {};
  ireq_callback_t listener = nullptr;
  void* listener_argument = nullptr;
  ireq_callback_t inprocess = nullptr;
  void* inprocess_argument = nullptr;
  ireq_listener_t registration = {};

  bool same_as(const ListenerState& c) const {
    return std::strcmp(request_file, c.request_file) == 0 && listener == c.listener &&
           listener_argument == c.listener_argument && inprocess == c.inprocess &&
           inprocess_argument == c.inprocess_argument && registration.proc == c.registration.proc &&
           std::strcmp(registration.file, c.registration.file) == 0 &&
           registration.interval == c.registration.interval;
  }
};

struct Channel : ListenerState {
  // The environment refers to this text for the life of the process.
  char env_entry[sizeof k_env_name + k_name_size + 32] = {};
  int counter = 0;
  char folder[k_name_size] = {};  // the private channel folder, made on first use
  pid_t folder_owner = 0;
  ireq_wait_hook_t wait_hook = nullptr;
  ireq_question_gate_t question_gate = nullptr;
  // Requesters waiting and questions being handed to the listener, nested ones included.
  int open_questions = 0;
  // The reply files this process's requesters wait on now, innermost last.
  std::vector<std::string> awaited;
  // The reply files the latest questions of trigger processes named, oldest first.
  std::deque<std::string> trigger_replies;
  // Answers written to reply names nobody was known to wait on, oldest first.
  std::deque<std::string> unclaimed;
};

Channel& channel() {
  static Channel* c = new Channel;  // used by exit handlers, never destroyed
  return *c;
}

void print(int index, ...) {
  va_list args;
  va_start(args, index);
  imsg_vprint(IMSG_KIND_ERROR, _ireq_lib_libireq_msg_table_adr(), index, args);
  va_end(args);
}

void trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(int level, const char* format, ...) {
  if (imsg_get_desired_verbosity() < level || !imsg_should_trace("WQRC", level)) {
    return;
  }
  va_list args;
  va_start(args, format);
  imsg_vprint(IMSG_KIND_TRACE, format, IMSG_NO_CATALOGUE, args);
  va_end(args);
}

struct TraceScope {
  TraceScope(const char* module, const char* function) : module_(module), function_(function) {
    trace(3, "Entering %s:%s\n", module_, function_);
  }
  ~TraceScope() { trace(3, "Exiting %s:%s\n", module_, function_); }
  const char* module_;
  const char* function_;
};

// A folder only this user can enter, reached by its own name (not through a link).
bool private_folder(const char* folder) {
  struct stat st;
  return folder[0] != '\0' && lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

void remove_channel_folder() {
  Channel& c = channel();
  if (c.folder[0] == '\0' || c.folder_owner != getpid()) {
    return;  // a forked child leaves its parent's folder alone
  }
  if (DIR* dir = opendir(c.folder)) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        unlinkat(dirfd(dir), entry->d_name, 0);
      }
    }
    closedir(dir);
  }
  rmdir(c.folder);
}

// The process's own channel folder, "<tmp>/wqrc_ireq_<pid>_XXXXXX" (0700), made on first use.
const char* own_folder() {
  Channel& c = channel();
  if (c.folder[0] != '\0' && c.folder_owner == getpid() && private_folder(c.folder)) {
    return c.folder;
  }
  char tmpdir[k_name_size];
  if (fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0) != 0) {
    return nullptr;
  }
  char folder[k_name_size];
  const int n =
      std::snprintf(folder, sizeof folder, "%s/wqrc_ireq_%d_XXXXXX", tmpdir, static_cast<int>(getpid()));
  if (n < 0 || static_cast<size_t>(n) >= sizeof folder || mkdtemp(folder) == nullptr) {
    return nullptr;
  }
  const bool first = c.folder_owner != getpid();
  std::strcpy(c.folder, folder);
  c.folder_owner = getpid();
  if (first) {
    std::atexit(remove_channel_folder);
  }
  return c.folder;
}

// The folder of the listener this process talks to: the one IREQ_REQUEST_FILENAME lies in.
bool listening_folder(char* folder, size_t size) {
  const char* file = std::getenv(k_env_name);
  if (file == nullptr) {
    return false;
  }
  const char* slash = std::strrchr(file, '/');
  if (slash == nullptr || static_cast<size_t>(slash - file) >= size) {
    return false;
  }
  std::memcpy(folder, file, static_cast<size_t>(slash - file));
  folder[slash - file] = '\0';
  return private_folder(folder);
}

// A fresh name in `folder`; the file is made exclusively to claim the name, then removed.
int make_name_in(const char* folder, char* buffer, size_t size) {
  if (folder == nullptr || buffer == nullptr || size == 0) {
    return 1;
  }
  FILE* file = fileutl_tmpfile_ext_binary(folder, "wqrc_ireq", ".msg", buffer, size);
  if (file == nullptr) {
    return 1;
  }
  std::fclose(file);
  fileutl_rm(buffer, FILEUTL_RM_QUIET);
  for (char* p = buffer; *p != '\0'; ++p) {
    if (*p == '\\') {
      *p = '/';
    }
  }
  return 0;
}

// The name lies directly in this process's channel folder.
bool in_own_folder(const char* name) {
  const Channel& c = channel();
  if (c.folder[0] == '\0' || c.folder_owner != getpid()) {
    return false;
  }
  const size_t n = std::strlen(c.folder);
  if (std::strncmp(name, c.folder, n) != 0 || name[n] != '/') {
    return false;
  }
  const char* leaf = name + n + 1;
  return leaf[0] != '\0' && std::strchr(leaf, '/') == nullptr && std::strcmp(leaf, ".") != 0 &&
         std::strcmp(leaf, "..") != 0;
}

int env_int(const char* name, bool* set) {
  const char* text = std::getenv(name);
  *set = text != nullptr;
  return text != nullptr ? std::atoi(text) : 0;
}

template <typename List>
bool listed(const List& names, const char* name) {
  for (const std::string& n : names) {
    if (n == name) {
      return true;
    }
  }
  return false;
}

// The MsgConnection value of a message text ("name=value" lines), or "".
std::string connection_of(const char* text) {
  static const char key[] = IREQ_MSG_CONNECTION "=";
  for (const char* line = text; line != nullptr && *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    if (length >= sizeof key - 1 && std::strncmp(line, key, sizeof key - 1) == 0) {
      return std::string(line + sizeof key - 1, length - (sizeof key - 1));
    }
    line = end != nullptr ? end + 1 : nullptr;
  }
  return std::string();
}

// Remembers the reply name of a question a trigger process sent, so that its answer is not counted among
// the unclaimed ones.
void note_trigger_question(const char* text) {
  const std::string name = connection_of(text);
  std::deque<std::string>& replies = channel().trigger_replies;
  if (name.empty() || !in_own_folder(name.c_str()) || listed(replies, name.c_str())) {
    return;
  }
  if (replies.size() >= k_max_trigger_questions) {
    replies.pop_front();
  }
  replies.push_back(name);
}

// Lists a requester's reply file as awaited while it waits; afterwards whatever answer is left there (one
// that came late) is removed.
class AwaitedReply {
 public:
  explicit AwaitedReply(const char* name) : name_(name) {
    if (!name_.empty()) {
      channel().awaited.push_back(name_);
    }
  }
  ~AwaitedReply() {
    if (name_.empty()) {
      return;
    }
    std::vector<std::string>& awaited = channel().awaited;
    for (auto i = awaited.end(); i != awaited.begin();) {
      --i;
      if (*i == name_) {
        awaited.erase(i);
        break;
      }
    }
    ireq_remove_file(name_.c_str());
  }
  AwaitedReply(const AwaitedReply&) = delete;
  AwaitedReply& operator=(const AwaitedReply&) = delete;

 private:
  std::string name_;
};

// Makes room for an answer to a name nobody is known to wait on: at most k_max_unclaimed_answers such
// answers are kept, the oldest removed first.
void claim_room_for(const char* name) {
  Channel& c = channel();
  if (listed(c.awaited, name) || listed(c.trigger_replies, name) || listed(c.unclaimed, name)) {
    return;
  }
  while (c.unclaimed.size() >= k_max_unclaimed_answers) {
    ireq_remove_file(c.unclaimed.front().c_str());
    c.unclaimed.pop_front();
  }
  c.unclaimed.push_back(name);
}

// Counts a question open for as long as the object lives.
struct OpenQuestion {
  OpenQuestion() { ++channel().open_questions; }
  ~OpenQuestion() { --channel().open_questions; }
  OpenQuestion(const OpenQuestion&) = delete;
  OpenQuestion& operator=(const OpenQuestion&) = delete;
};

ListenerState listener_state() { return channel(); }

// Makes `state` the listener again: its callbacks, its request file (registered and exported) or none.
void put_back(const ListenerState& state) {
  Channel& c = channel();
  if (state.same_as(c)) {
    return;
  }
  static_cast<ListenerState&>(c) = state;
  const bool listening = state.registration.proc != nullptr;
  vob_cb_trig_action_listener_set(state.registration.proc, listening ? c.registration.file : nullptr,
                                  listening ? state.registration.interval : 0);
  if (listening) {
    std::snprintf(c.env_entry, sizeof c.env_entry, "%s=%s", k_env_name, c.request_file);
  } else {
    std::snprintf(c.env_entry, sizeof c.env_entry, "%s=\"\"", k_env_name);
  }
  putenv(c.env_entry);
}

// One wait of a requester between two looks for its reply file; false when nobody can answer any more.
bool wait_for_reply(int seconds) {
  Channel& c = channel();
  const ListenerState before = listener_state();
  bool answerable = true;
  if (c.wait_hook != nullptr) {
    answerable = c.wait_hook(seconds) != 0;
  } else {
    vcstore_sleep(seconds);
  }
  put_back(before);
  return answerable;
}

// Whether the question gate lets the request through (then it goes to the listener); otherwise the gate has
// answered its requester already.
bool passes_gate(stg_area_t area, const ireq_msg_t* msg) {
  const ireq_question_gate_t gate = channel().question_gate;
  char* text = nullptr;
  if (gate == nullptr || ireq_msg_to_string(msg, area, &text) != 0 || text == nullptr) {
    return true;
  }
  return gate(text) != 0;
}

// Sends a message text to the listener: in-process when a callback is set, else through the request file.
bool deliver(stg_area_t area, const ireq_msg_t* msg, const char* request_file, const char* sent_trace) {
  Channel& c = channel();
  char* text = nullptr;
  if (c.inprocess != nullptr) {
    if (ireq_msg_to_string(msg, area, &text) != 0 || text == nullptr || text[0] == '\0') {
      print(k_cannot_serialize);
      return false;
    }
    trace(4, "%s", sent_trace);
    c.inprocess(text, c.inprocess_argument);
    return true;
  }
  if (request_file == nullptr || request_file[0] == '\0' || ireq_msg_to_string(msg, area, &text) != 0 ||
      text == nullptr || ireq_write_file(request_file, text) != 0) {
    print(k_cannot_write, request_file != nullptr ? request_file : "(NULL)");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int ireq_make_reply_filename(char* buffer, size_t size) {
  char folder[k_name_size];
  return listening_folder(folder, sizeof folder) ? make_name_in(folder, buffer, size) : 1;
}

int ireq_file_exists(const char* name) {
  fileutl_stat_t st;
  return name != nullptr && fileutl_stat(name, 0, &st) == 0 && st.type == FILEUTL_TYPE_REGULAR ? 1 : 0;
}

int ireq_read_file(const char* name, stg_area_t area, char** text) {
  *text = nullptr;
  if (!ireq_file_exists(name)) {
    return 0;
  }
  if (area == nullptr) {
    return 1;
  }
  fileutl_stat_t st;
  if (fileutl_stat(name, 0, &st) != 0 || st.size > k_max_message_file) {
    return 1;
  }
  *text = strutl_read(area, name, 0, 1, 0);
  return 0;
}

int ireq_write_file(const char* name, const char* text) {
  if (name == nullptr || text == nullptr) {
    return 1;
  }
  char temp[k_name_size + 8];
  const int n = std::snprintf(temp, sizeof temp, "%s_temp", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof temp) {
    return 1;
  }
  unlink(temp);  // a temporary file left by an earlier failure
  const int fd = open(temp, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return 1;
  }
  const size_t length = std::strlen(text);
  size_t written = 0;
  while (written < length) {
    const ssize_t w = write(fd, text + written, length - written);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      break;
    }
    written += static_cast<size_t>(w);
  }
  const bool ok = close(fd) == 0 && written == length && fileutl_rename(temp, name) == 0;
  if (!ok) {
    unlink(temp);
  }
  return ok ? 0 : 1;
}

int ireq_remove_file(const char* name) {
  struct stat st;
  if (name == nullptr || lstat(name, &st) != 0) {
    return 0;
  }
  fileutl_rm(name, FILEUTL_RM_QUIET);
  return lstat(name, &st) == 0 ? 1 : 0;
}

int ireq_listener_start(ireq_callback_t callback, void* argument) {
  TraceScope scope("ireq_listener", "ireq_listener_start");
  Channel& c = channel();
  const bool name_failed = make_name_in(own_folder(), c.request_file, sizeof c.request_file) != 0;
  if (name_failed) {
    c.request_file[0] = '\0';
  }
  c.listener = callback;
  c.listener_argument = argument;
  ireq_set_inprocess_callback(callback, argument);
  const int registered =
      vob_cb_trig_action_listener_set(file_callback, c.request_file, k_registration_interval);
  c.registration.proc = file_callback;
  std::strcpy(c.registration.file, c.request_file);
  c.registration.interval = k_registration_interval;
  std::snprintf(c.env_entry, sizeof c.env_entry, "%s=%s", k_env_name, c.request_file);
  putenv(c.env_entry);
  trace(2, "Request file EV %s set to %s\n", k_env_name, c.request_file);
  return registered == 1001 || name_failed ? 1 : 0;
}

void ireq_listener_stop(void) {
  Channel& c = channel();
  vob_cb_trig_action_listener_set(nullptr, nullptr, 0);
  ireq_set_inprocess_callback(nullptr, nullptr);
  std::snprintf(c.env_entry, sizeof c.env_entry, "%s=\"\"", k_env_name);
  putenv(c.env_entry);
  c.registration = ireq_listener_t();
}

void file_callback(int action, const char* file_name) {
  TraceScope scope("ireq_listener", "file_callback");
  if (file_name == nullptr || file_name[0] == '\0') {
    return;
  }
  Channel& c = channel();
  trace(4, "file_callback: actionFlag= %d Filename = %s (static=%s)\n", action, file_name, c.request_file);
  if (action == VOB_CB_TRIG_ACTION_GONE || action == VOB_CB_TRIG_ACTION_LEFT_BEHIND) {
    ireq_remove_file(file_name);
  } else if (action == VOB_CB_TRIG_ACTION_REQUEST && ireq_file_exists(file_name)) {
    char* text = nullptr;
    ireq_read_file(file_name, STG_HEAP_AREA, &text);
    if (text != nullptr && text[0] != '\0') {
      trace(4, "file_callback: Processing message in %s\n", file_name);
      note_trigger_question(text);
      if (c.listener != nullptr) {
        const OpenQuestion open;
        c.listener(text, c.listener_argument);
      }
    }
    ireq_remove_file(file_name);
    stg_free(text);
  }
}

int ireq_channel_present(void) {
  const char* file = std::getenv(k_env_name);
  return file != nullptr && file[0] != '\0' ? 1 : 0;
}

int ireq_listener_get(ireq_listener_t* out) {
  if (out == nullptr) {
    return 1;
  }
  *out = channel().registration;
  return 0;
}

int ireq_set_inprocess_callback(ireq_callback_t callback, void* argument) {
  channel().inprocess = callback;
  channel().inprocess_argument = argument;
  return 0;
}

void ireq_set_wait_hook(ireq_wait_hook_t hook) { channel().wait_hook = hook; }

void ireq_set_question_gate(ireq_question_gate_t gate) { channel().question_gate = gate; }

int ireq_question_open(void) { return channel().open_questions > 0 ? 1 : 0; }

int ireq_request_send(const char*, const char*, stg_area_t area, ireq_msg_t* request, ireq_msg_t** reply,
                      int timeout) {
  TraceScope scope("ireq_requestor", "ireq_request_send");
  const OpenQuestion open;
  Channel& c = channel();
  char seq_id[32];
  std::snprintf(seq_id, sizeof seq_id, "%d:%d", static_cast<int>(getpid()), c.counter++);
  if (reply != nullptr) {
    *reply = nullptr;
  }
  const char* request_file = std::getenv(k_env_name);
  bool set = false;
  const int env_timeout = env_int("IREQ_REQUEST_TIMEOUT", &set);
  if (set && env_timeout > 0) {
    timeout = env_timeout;
  }
  char timeout_text[32];
  std::snprintf(timeout_text, sizeof timeout_text, "%d", timeout);
  const int margin = env_int("IREQ_REQUEST_TIMEOUT_DELTA", &set);
  if (set && margin > 0) {
    std::snprintf(timeout_text, sizeof timeout_text, "%d,%d", timeout, margin);
    timeout += 2 * margin;
  }
  const int keepalive_value = env_int("IREQ_REQUEST_KEEPALIVE", &set);
  const bool keepalives = !(set && keepalive_value == 0);

  bool failed = false;
  char reply_file[k_name_size] = {};
  if (request == nullptr) {
    print(k_no_request);
    failed = true;
  } else if (ireq_make_reply_filename(reply_file, sizeof reply_file) != 0) {
    print(k_no_reply_name, "ireq_request_send");
    failed = true;
  } else {
    const char* const elements[3][2] = {
        {IREQ_MSG_CONNECTION, reply_file}, {IREQ_MSG_SEQ_ID, seq_id}, {IREQ_MSG_TIMEOUT, timeout_text}};
    for (const auto& element : elements) {
      if (!failed && !ireq_msg_add_element(request, element[0], element[1])) {
        print(k_cannot_add, element[0]);
        failed = true;
      }
    }
  }
  const AwaitedReply awaited(failed ? "" : reply_file);
  if (!failed && passes_gate(area, request)) {
    failed = !deliver(area, request, request_file, "ireq_request_send: In-process message sent\n");
  }
  const ireq_msg_t* keepalive = ireq_msg_create(area, IREQ_PROTOCOL_KEEPALIVE, "1.0", 4);
  char* keepalive_text = nullptr;
  if (keepalive == nullptr || ireq_msg_to_string(keepalive, area, &keepalive_text) != 0 ||
      keepalive_text == nullptr || keepalive_text[0] == '\0') {
    print(k_cannot_serialize);
    failed = true;
  }

  int elapsed = 0;
  int interval = k_keepalive_interval;
  while (!failed) {
    ireq_msg_t* got = nullptr;
    if (reply != nullptr) {
      *reply = nullptr;
    }
    if (timeout - elapsed < interval) {
      interval = timeout - elapsed;
    }
    int counted = 0;
    bool answerable = true;
    while (counted < interval && !ireq_file_exists(reply_file) && answerable) {
      answerable = wait_for_reply(1);
      ++counted;
    }
    if (!answerable) {
      failed = true;
      break;
    }
    const bool present = ireq_file_exists(reply_file) != 0;
    if (present) {
      char* text = nullptr;
      ireq_read_file(reply_file, area, &text);
      if (text != nullptr && text[0] != '\0') {
        const size_t size = 2 * strutl_mb_strlen(text) + 1;
        char* decoded = static_cast<char*>(stg_alloc(area, size));
        if (decoded == nullptr || strutl_extract_tail(text, decoded, size) != 0 ||
            (got = ireq_msg_from_string(area, decoded)) == nullptr) {
          print(k_reply_not_parsed);
          failed = true;
        }
        if (reply != nullptr) {
          *reply = got;
        }
      }
      if (!failed && ireq_remove_file(reply_file) != 0) {
        print(k_cannot_delete, reply_file);
        failed = true;
      }
    }
    elapsed += counted;
    if (elapsed >= timeout) {
      print(k_timed_out, timeout);
      failed = true;
      break;
    }
    if (keepalives && !present && counted == interval) {
      if (!deliver(area, keepalive, request_file, "ireq_request_send: In-process keepalive message sent\n")) {
        failed = true;
      }
      continue;
    }
    if (failed) {
      break;
    }
    if (got == nullptr) {
      continue;
    }
    const char* fields[3] = {IREQ_MSG_SEQ_ID, IREQ_MSG_TYPE, IREQ_MSG_VERSION};
    const char* values[3] = {};
    for (int i = 0; i < 3 && !failed; ++i) {
      if (!ireq_msg_get_element(got, fields[i], &values[i])) {
        print(k_missing_field, fields[i]);
        failed = true;
      }
    }
    if (failed) {
      break;
    }
    if (std::strcmp(values[0], seq_id) != 0) {
      print(k_wrong_seq_id, seq_id, values[0]);
      failed = true;
      break;
    }
    if (std::strcmp(values[1], "Message") == 0) {
      break;
    }
    if (std::strcmp(values[1], "Error") == 0) {
      const char* error = nullptr;
      ireq_msg_get_element(got, IREQ_MSG_ERROR_MESSAGE, &error);
      print(k_client_error, error != nullptr ? error : "()");
      failed = true;
      break;
    }
    if (std::strcmp(values[1], "KeepAlive") != 0) {
      break;
    }
  }
  return failed ? 1 : 0;
}

int ireq_response_send(const char* text, const char* file_name) {
  TraceScope scope("ireq_requestor", "ireq_response_send");
  if (text == nullptr || text[0] == '\0' || file_name == nullptr || file_name[0] == '\0') {
    return 1;
  }
  // The name comes from the remote side's message: only a reply file of this process's channel is written.
  if (!in_own_folder(file_name) || std::strlen(text) > k_max_answer) {
    print(k_cannot_write, file_name);
    return 1;
  }
  claim_room_for(file_name);
  const std::string::size_type size = 2 * std::strlen(text) + 4;
  std::string encoded(size, '\0');
  if (strutl_extract_head(text, &encoded[0], size) != 0) {
    return 1;
  }
  return ireq_write_file(file_name, encoded.c_str());
}

}  // extern "C"
