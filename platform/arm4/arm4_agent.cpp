// A small ARM 4.0 agent for tests, built as libarm4.so into a folder of its own so that no program finds it
// unless told where it is.
//
// Every call appends one line to the file named by ARM4_AGENT_RECORD (nothing is written when it is unset):
//
//   <entry point> tid=<thread id> <arguments and outputs> rc=<result>
//
// Texts are written as '...' with every byte outside [A-Za-z0-9._:/@-] as %XX, a null text as null, ids and
// correlators as lower-case hexadecimal (a correlator by the length in its first two bytes), a sub-buffer
// record as buf=null or buf=<count>[<sub-buffer>|<sub-buffer>...].
//
// ARM4_AGENT_FAIL makes entry points fail with -30001: a comma-separated list of names, each optionally
// followed by @N, which lets the first N-1 calls of that entry point succeed and fails the Nth and every
// later one. Stopping a transaction handle that is not open fails with -30002.
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/arm4/arm4.h"

namespace {

// Both codes are below 0, which arm_error_t defines as failure. They differ so that a failure
// forced by ARM4_AGENT_FAIL can be told from a stop of an unknown handle, and
// arm_get_error_message has a text of its own for each.
const arm_error_t k_injected_failure = -30001;
const arm_error_t k_unknown_handle = -30002;
const int k_max_listed = 64;  // a count above this is written as bad, not followed

// Never destroyed: a program may still be calling the agent from its workers while its main thread runs the
// exit handlers.
std::mutex& g_lock = *new std::mutex;
// Guarded by g_lock, as is g_open. A name not seen before starts at 0, so its first call counts as
// 1.
std::map<std::string, long>& g_calls = *new std::map<std::string, long>;  // calls per entry point
std::set<arm_tran_start_handle_t>& g_open =
    *new std::set<arm_tran_start_handle_t>;  // started, not yet stopped
// One counter serves application and transaction handles, so the two kinds do not share a number
// within a process. It starts at 1, which keeps 0 from being handed out first, and being atomic it
// needs no g_lock.
std::atomic<arm_int64_t> g_next_handle{1};

// Writes two digits per byte in memory order, high half first, so bytes 00 0c become "000c"
// whatever the machine's byte order. A length of 0 gives an empty string.
std::string hex(const void* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// The quotes keep a null text (null) apart from an empty one (''). Since quotes, spaces, percent
// signs and line breaks inside the text are escaped, a value cannot end its field or its line
// early: "a b" becomes 'a%20b'.
std::string text(const char* s) {
  if (s == nullptr) return "null";
  std::string out = "'";
  // Read as unsigned bytes because isalnum is undefined for negative values other than EOF, which
  // a plain char above 127 could produce.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) {
    if (std::isalnum(*p) || std::strchr("._:/@-", *p) != nullptr) {
      out += static_cast<char>(*p);
    } else {
      // Room for the percent sign, two digits and the terminating zero.
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", *p);
      out += esc;
    }
  }
  return out + "'";
}

std::string id(const arm_id_t* v) { return v == nullptr ? "null" : hex(v->id_u.uint8, 16); }

// Joins the two length bytes, high byte first: 00 0c gives 12. The length comes from the caller,
// so it is capped at 512, the size of the array; ff ff would otherwise make hex read 65535 bytes.
int correlator_length(const arm_correlator_t* c) {
  int n = (c->opaque[0] << 8) | c->opaque[1];
  return n > ARM_CORR_MAX_LENGTH ? ARM_CORR_MAX_LENGTH : n;
}

std::string correlator(const arm_correlator_t* c) {
  return c == nullptr ? "null" : hex(c->opaque, static_cast<std::size_t>(correlator_length(c)));
}

std::string num(long long v) { return std::to_string(v); }

// Joins the items with semicolons inside brackets, as in [a;b]. The count is checked before any
// item is read: a negative count, one above 64, or a positive one with a null array gives "bad",
// while a count of 0 gives [] even when the array is null.
template <typename T, typename F>
std::string list(int count, const T* items, F item) {
  if (count < 0 || count > k_max_listed || (count > 0 && items == nullptr)) return "bad";
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i > 0 ? ";" : "") + item(items[i]);
  return out + "]";
}

std::string props(int count, const arm_property_t* items) {
  return list(count, items, [](const arm_property_t& p) { return text(p.name) + "=" + text(p.value); });
}

std::string texts(int count, const arm_char_t* const* items) {
  return list(count, items, [](const arm_char_t* s) { return text(s); });
}

// Writes slot:format:usage:valid:value. A format 3 metric in slot 0 with usage 0, valid 1, counter
// 7 and divisor 2 reads 0:3:0:1:7/2. The value is written even when valid is 0.
std::string metric(const arm_metric_t& m) {
  std::string value;
  switch (m.format) {
    // These formats share a case because their union members have the same type and start at the
    // same address, so reading the counter member yields the gauge or numeric id as well. The
    // 64-bit and divisor cases below rely on the same layout.
    case ARM_METRIC_FORMAT_COUNTER32:
    case ARM_METRIC_FORMAT_GAUGE32:
    case ARM_METRIC_FORMAT_NUMERICID32: value = num(m.metric_u.counter32); break;
    case ARM_METRIC_FORMAT_COUNTER64:
    case ARM_METRIC_FORMAT_GAUGE64:
    case ARM_METRIC_FORMAT_NUMERICID64: value = num(m.metric_u.counter64); break;
    case ARM_METRIC_FORMAT_CNTRDIVR32:
    case ARM_METRIC_FORMAT_GAUGEDIVR32:
      value = num(m.metric_u.counterdivisor32.counter) + "/" + num(m.metric_u.counterdivisor32.divisor);
      break;
    case ARM_METRIC_FORMAT_STRING32: value = text(m.metric_u.string32); break;
    default: value = "?";
  }
  return num(m.slot) + ":" + num(m.format) + ":" + num(m.usage) + ":" + num(m.valid) + ":" + value;
}

// Each sub-buffer type has the arm_subbuffer_t header as its first member, so the pointer can be
// cast to the full type once the format number has told which one it is. A new format needs its
// own case here; until then it is written as its number alone, for example format9.
std::string subbuffer(const arm_subbuffer_t* sb) {
  if (sb == nullptr) return "null";
  switch (sb->format) {
    case ARM_SUBBUFFER_USER: {
      const arm_subbuffer_user_t* b = reinterpret_cast<const arm_subbuffer_user_t*>(sb);
      // The id bytes are written whatever id_valid says, so a reader of the record has to look at
      // both fields.
      return "user(name=" + text(b->name) + ",id_valid=" + num(b->id_valid) + ",id=" + id(&b->id) + ")";
    }
    case ARM_SUBBUFFER_ARRIVAL_TIME:
      return "arrival(time=" + num(reinterpret_cast<const arm_subbuffer_arrival_time_t*>(sb)->opaque_time) +
             ")";
    case ARM_SUBBUFFER_METRIC_VALUES: {
      const arm_subbuffer_metric_values_t* b = reinterpret_cast<const arm_subbuffer_metric_values_t*>(sb);
      return "metrics(" + list(b->count, b->metric_value_array, metric) + ")";
    }
    case ARM_SUBBUFFER_SYSTEM_ADDRESS: {
      const arm_subbuffer_system_address_t* b = reinterpret_cast<const arm_subbuffer_system_address_t*>(sb);
      std::string address = "null";
      // A null address or a negative length leaves the field as null, since converting a negative
      // length to size_t would give a huge count. The length itself is still recorded as passed.
      if (b->address != nullptr && b->address_length >= 0)
        address = hex(b->address, static_cast<std::size_t>(b->address_length));
      return "sysaddr(format=" + num(b->address_format) + ",length=" + num(b->address_length) +
             ",address=" + address + ",id_valid=" + num(b->id_valid) + ",id=" + id(&b->id) + ")";
    }
    case ARM_SUBBUFFER_DIAG_DETAIL:
      return "diag(detail=" + text(reinterpret_cast<const arm_subbuffer_diag_detail_t*>(sb)->diag_detail) +
             ")";
    case ARM_SUBBUFFER_APP_IDENTITY: {
      const arm_subbuffer_app_identity_t* b = reinterpret_cast<const arm_subbuffer_app_identity_t*>(sb);
      return "app_identity(props=" + props(b->identity_property_count, b->identity_property_array) +
             ",ctx_names=" + texts(b->context_name_count, b->context_name_array) + ")";
    }
    case ARM_SUBBUFFER_APP_CONTEXT: {
      const arm_subbuffer_app_context_t* b = reinterpret_cast<const arm_subbuffer_app_context_t*>(sb);
      return "app_context(values=" + texts(b->context_value_count, b->context_value_array) + ")";
    }
    case ARM_SUBBUFFER_TRAN_IDENTITY: {
      const arm_subbuffer_tran_identity_t* b = reinterpret_cast<const arm_subbuffer_tran_identity_t*>(sb);
      return "tran_identity(props=" + props(b->identity_property_count, b->identity_property_array) +
             ",ctx_names=" + texts(b->context_name_count, b->context_name_array) + ",uri=" + text(b->uri) +
             ")";
    }
    case ARM_SUBBUFFER_TRAN_CONTEXT: {
      const arm_subbuffer_tran_context_t* b = reinterpret_cast<const arm_subbuffer_tran_context_t*>(sb);
      return "tran_context(values=" + texts(b->context_value_count, b->context_value_array) +
             ",uri=" + text(b->uri) + ")";
    }
    case ARM_SUBBUFFER_METRIC_BINDINGS: {
      const arm_subbuffer_metric_bindings_t* b = reinterpret_cast<const arm_subbuffer_metric_bindings_t*>(sb);
      return "bindings(" +
             list(b->count, b->metric_binding_array,
                  [](const arm_metric_binding_t& m) { return num(m.slot) + ":" + id(&m.id); }) +
             ")";
    }
    case ARM_SUBBUFFER_CHARSET: {
      const arm_subbuffer_charset_t* b = reinterpret_cast<const arm_subbuffer_charset_t*>(sb);
      return "charset(charset=" + num(b->charset) + ",flags=" + num(b->flags) + ")";
    }
    default: return "format" + num(sb->format);
  }
}

// The count stands before the list, so two sub-buffers read 2[...;...]. A count that list refuses
// stays visible too: 65 gives 65bad.
std::string buffer(const arm_buffer4_t* b) {
  if (b == nullptr) return "null";
  return num(b->count) + list(b->count, b->subbuffer_array, subbuffer);
}

// Gives out the caller's id, or without one an id filled with `fill`; returns the field that records it.
std::string give_id(const arm_id_t* input, arm_id_t* output, int fill) {
  // The fill is repeated over all 16 bytes, so every application registered without an id gets the
  // same one, 32 digits of 1, and every such transaction 32 digits of 2. Tests can therefore
  // expect fixed values. The output must not be null; the callers check that first.
  if (input != nullptr)
    *output = *input;
  else
    std::memset(output, fill, sizeof *output);
  return " out_id=" + id(output);
}

// Counts the call and tells whether ARM4_AGENT_FAIL makes it fail.
bool injected_failure(const char* entry) {
  long call;
  {
    // The count rises on every call, even when no failure is configured. The lock covers only the
    // counter, and call keeps this thread's own number, so concurrent calls each get a different
    // one. The mutex is not recursive: a caller already holding g_lock would deadlock here.
    std::lock_guard<std::mutex> hold(g_lock);
    call = ++g_calls[entry];
  }
  // Read afresh on each call, so a change to the environment takes effect from the next call on,
  // with the earlier calls already counted.
  const char* spec = std::getenv("ARM4_AGENT_FAIL");
  if (spec == nullptr) return false;
  const std::string all(spec);
  const std::size_t len = std::strlen(entry);
  std::size_t at = 0;
  // Each pass takes the text up to the next comma. The last item sets end to the size, so the step
  // past it makes at larger than the size and ends the loop.
  while (at <= all.size()) {
    std::size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    // Compares only the first len characters, so the item may go on after the name. A shorter item
    // does not match, nor does one with a space before the name; a longer name sharing this
    // beginning fails both tests below and the search moves on.
    if (item.compare(0, len, entry) == 0) {
      if (item.size() == len) return true;
      // With arm_stop_transaction@3, calls 1 and 2 return false and call 3 and later ones true.
      // The first item that fits decides, so a second entry for the same name after it is not
      // reached. A suffix without a number reads as 0 and fails every call.
      if (item[len] == '@') return call >= std::atol(item.c_str() + len + 1);
    }
    at = end + 1;
  }
  return false;
}

// Recording is best effort: a file that cannot be opened or written leaves the result of the ARM
// call unchanged. The fields bring their own leading space, so an empty string fits too.
void record(const char* entry, const std::string& fields, arm_error_t rc) {
  const char* path = std::getenv("ARM4_AGENT_RECORD");
  if (path == nullptr || *path == '\0') return;
  const std::string line = std::string(entry) + " tid=" + num(static_cast<long long>(syscall(SYS_gettid))) +
                           fields + " rc=" + num(rc) + "\n";
  // O_APPEND places each write at the current end of the file, which lets several threads or
  // processes share one record. O_CLOEXEC keeps the descriptor out of programs the host starts in
  // the meantime.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line, so that lines of concurrent calls never interleave.
  const ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

}  // namespace

extern "C" {

// C linkage and default visibility keep the plain name exported, so that it can be found by a
// lookup at run time. The same name, through __func__, is what ARM4_AGENT_FAIL must contain and
// what starts the recorded line.
__attribute__((visibility("default"))) arm_error_t arm_register_application(const arm_char_t* app_name,
                                                                            const arm_id_t* input_app_id,
                                                                            const arm_int32_t flags,
                                                                            const arm_buffer4_t* buffer4,
                                                                            arm_id_t* output_app_id) {
  arm_error_t rc = injected_failure(__func__) ? k_injected_failure : 0;
  std::string out;
  // On failure, or when the caller passes no output, nothing is stored and the line has no out_id
  // field.
  if (rc == 0 && output_app_id != nullptr) out = give_id(input_app_id, output_app_id, 0x11);
  record(__func__,
         " name=" + text(app_name) + " in_id=" + id(input_app_id) + " flags=" + num(flags) +
             " buf=" + buffer(buffer4) + out,
         rc);
  return rc;
}

__attribute__((visibility("default"))) arm_error_t arm_start_application(
    const arm_id_t* app_id, const arm_char_t* app_group, const arm_char_t* app_instance,
    const arm_int32_t flags, const arm_buffer4_t* buffer4, arm_app_start_handle_t* app_handle) {
  arm_error_t rc = injected_failure(__func__) ? k_injected_failure : 0;
  std::string out;
  // A handle is drawn only when there is somewhere to store it. It does not enter g_open, so
  // passing it to arm_stop_transaction gives -30002.
  if (rc == 0 && app_handle != nullptr) {
    *app_handle = g_next_handle++;
    out = " handle=" + num(*app_handle);
  }
  record(__func__,
         " app_id=" + id(app_id) + " group=" + text(app_group) + " instance=" + text(app_instance) +
             " flags=" + num(flags) + " buf=" + buffer(buffer4) + out,
         rc);
  return rc;
}

__attribute__((visibility("default"))) arm_error_t arm_register_transaction(
    const arm_id_t* app_id, const arm_char_t* tran_name, const arm_id_t* input_tran_id,
    const arm_int32_t flags, const arm_buffer4_t* buffer4, arm_id_t* output_tran_id) {
  arm_error_t rc = injected_failure(__func__) ? k_injected_failure : 0;
  std::string out;
  if (rc == 0 && output_tran_id != nullptr) out = give_id(input_tran_id, output_tran_id, 0x22);
  record(__func__,
         " app_id=" + id(app_id) + " name=" + text(tran_name) + " in_id=" + id(input_tran_id) +
             " flags=" + num(flags) + " buf=" + buffer(buffer4) + out,
         rc);
  return rc;
}

// The application handle, transaction id and parent correlator are only recorded, not checked
// against earlier calls, so a transaction also starts with values this agent did not give out.
__attribute__((visibility("default"))) arm_error_t arm_start_transaction(
    const arm_app_start_handle_t app_handle, const arm_id_t* tran_id,
    const arm_correlator_t* parent_correlator, const arm_int32_t flags, const arm_buffer4_t* buffer4,
    arm_tran_start_handle_t* tran_handle, arm_correlator_t* current_correlator) {
  arm_error_t rc = injected_failure(__func__) ? k_injected_failure : 0;
  std::string out;
  if (rc == 0) {
    const arm_tran_start_handle_t handle = g_next_handle++;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      // Entered before the caller learns the handle, so a stop from another thread that receives
      // it finds it open. The lock ends with this block, ahead of the file access in record.
      g_open.insert(handle);
    }
    // Without an output pointer the transaction is still opened and its handle recorded.
    if (tran_handle != nullptr) *tran_handle = handle;
    out = " handle=" + num(handle);
    if (current_correlator != nullptr) {
      // Length 12, format 1, the flags, then the handle in network byte order.
      std::memset(current_correlator->opaque, 0, sizeof current_correlator->opaque);
      // The 12 bytes are two for the length, one for the format, one for the flags and eight for
      // the handle. Byte 0 stays zero from the memset. Handle 5 with flags 1 is recorded as
      // 000c01010000000000000005.
      current_correlator->opaque[1] = 12;
      current_correlator->opaque[2] = 1;
      // Only the low eight bits of the flags fit here; the flags field of the record has the whole
      // value.
      current_correlator->opaque[3] = static_cast<arm_uint8_t>(flags);
      // The shift runs from 56 down to 0, so the highest byte of the handle comes first.
      for (int i = 0; i < 8; ++i)
        current_correlator->opaque[4 + i] = static_cast<arm_uint8_t>(handle >> (56 - 8 * i));
      out += " corr=" + correlator(current_correlator);
    }
  }
  record(__func__,
         " app=" + num(app_handle) + " tran=" + id(tran_id) + " parent=" + correlator(parent_correlator) +
             " flags=" + num(flags) + " buf=" + buffer(buffer4) + out,
         rc);
  return rc;
}

__attribute__((visibility("default"))) arm_error_t arm_stop_transaction(
    const arm_tran_start_handle_t tran_handle, const arm_tran_status_t tran_status, const arm_int32_t flags,
    const arm_buffer4_t* buffer4) {
  arm_error_t rc = injected_failure(__func__) ? k_injected_failure : 0;
  // An injected failure skips the erase and leaves the transaction open, so a later stop of the
  // same handle can still succeed.
  if (rc == 0) {
    std::lock_guard<std::mutex> hold(g_lock);
    // erase returns how many entries it removed, so checking and closing are one step under the
    // lock. If two threads stop the same handle, one gets 0 and the other -30002.
    if (g_open.erase(tran_handle) == 0) rc = k_unknown_handle;
  }
  record(__func__,
         " handle=" + num(tran_handle) + " status=" + num(tran_status) + " flags=" + num(flags) +
             " buf=" + buffer(buffer4),
         rc);
  return rc;
}

__attribute__((visibility("default"))) arm_error_t arm_get_error_message(const arm_charset_t charset,
                                                                         const arm_error_t code,
                                                                         arm_message_buffer_t msg) {
  arm_error_t rc = injected_failure(__func__) ? k_injected_failure : 0;
  // The charset is recorded but does not change the text, which is plain ASCII. snprintf limits it
  // to the buffer length and ends it with a zero.
  if (rc == 0 && msg != nullptr) {
    if (code == k_injected_failure)
      std::snprintf(msg, ARM_MSG_BUFFER_LENGTH, "ARM test agent: injected failure");
    else if (code == k_unknown_handle)
      std::snprintf(msg, ARM_MSG_BUFFER_LENGTH, "ARM test agent: unknown transaction handle");
    else
      std::snprintf(msg, ARM_MSG_BUFFER_LENGTH, "ARM test agent: error %d", code);
  }
  record(__func__, " charset=" + num(charset) + " code=" + num(code), rc);
  return rc;
}

__attribute__((visibility("default"))) arm_error_t arm_get_arrival_time(arm_arrival_time_t* opaque_time) {
  arm_error_t rc = injected_failure(__func__) ? k_injected_failure : 0;
  std::string out;
  if (rc == 0 && opaque_time != nullptr) {
    // Nanoseconds on the monotonic clock, which setting the system time does not move; they serve
    // for comparing arrivals, not as a date. The seconds are widened to 64 bits before the
    // multiplication: 2 s and 5 ns give 2000000005.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    *opaque_time = static_cast<arm_arrival_time_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    out = " time=" + num(*opaque_time);
  }
  record(__func__, out, rc);
  return rc;
}

}  // extern "C"
