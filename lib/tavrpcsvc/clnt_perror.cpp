/*
 * Turns RPC statuses, socket error numbers and recorded errors into text. The string functions
 * build their result piece by piece in one process-wide buffer under a lock and return that
 * buffer, so the next text overwrites the last and callers must not free it. The printing
 * functions send the same text to stderr with a newline. Call errors are read from the client,
 * creation errors from a record kept per thread.
 */
#include "clnt_perror.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kBufferSize = 256;

// Indexed by the numeric status, so the order must follow clnt_stat; a text inserted in the middle
// would shift all later ones.
const char *const kStatusTexts[] = {
    "RPC: Success",
    "RPC: Can't encode arguments",
    "RPC: Can't decode result",
    "RPC: Unable to send",
    "RPC: Unable to receive",
    "RPC: Timed out",
    "RPC: Incompatible versions of RPC",
    "RPC: Authentication error",
    "RPC: Program unavailable",
    "RPC: Program/version mismatch",
    "RPC: Procedure unavailable",
    "RPC: Server can't decode arguments",
    "RPC: Remote system error",
    "RPC: Unknown host",
    "RPC: Port mapper failure",
    "RPC: Program not registered",
    "RPC: Failed (unspecified error)",
    "RPC: Unknown protocol",
};
constexpr int kStatusCount = sizeof kStatusTexts / sizeof kStatusTexts[0];

// Indexed by the RE_why value, so the order matters here too.
const char *const kAuthTexts[] = {
    "Authentication OK",         "Invalid client credential",   "Server ks_rejected credential",
    "Invalid client verifier",   "Server ks_rejected verifier", "Client credential too weak",
    "Invalid server verifier",   "Failed (unspecified error)",
};
constexpr int kAuthCount = sizeof kAuthTexts / sizeof kAuthTexts[0];

// Socket error numbers of the other platform, as its clients report them.
struct SocketErrorText {
  int number;
  const char *text;
};
const SocketErrorText kSocketErrorTexts[] = {
    {10054, "[WINSOCK] Connection reset by peer"},
    {10060, "[WINSOCK] Connection timed out"},
    {10061, "[WINSOCK] Connection refused"},
    {11001, "[WINSOCK] Host not found"},
};

// The one process-wide buffer; a lock keeps two texts from being built in it at once.
std::mutex g_lock;
// The mutex is not recursive: helpers called while it is held, such as status_text and
// ks_clnt_errno_text, must not lock it.
char g_buffer[kBufferSize];

const char *status_text(int status) {
  return status >= 0 && status < kStatusCount ? kStatusTexts[status] : "RPC: (unknown error code)";
}

// Appends to the buffer within its room.
void append(size_t *at, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(size_t *at, const char *format, ...) {
  if (*at >= kBufferSize - 1) return;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(g_buffer + *at, kBufferSize - *at, format, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, not what it wrote, so the position is clamped to the
  // terminator's place. With 250 bytes used, a 20-character text stores 5 characters and sets the
  // position to 255, after which further appends do nothing.
  if (n > 0) *at = std::min(kBufferSize - 1, *at + static_cast<size_t>(n));
}

}  // namespace

const char *ks_clnt_errno_text(int number) {
  for (const SocketErrorText &e : kSocketErrorTexts)
    if (e.number == number) return e.text;
  // strerrordesc_np gives null for a number it does not know, and zero is excluded here; callers
  // then print the bare number.
  if (number >= 1 && number < 4096) {
    const char *text = strerrordesc_np(number);
    return text;
  }
  return nullptr;
}

char *ks_clnt_sperrno(clnt_stat status) {
  std::lock_guard<std::mutex> lock(g_lock);
  size_t at = 0;
  append(&at, "%s", status_text(status));
  return g_buffer;
}

void ks_clnt_perrno(clnt_stat status) { std::fprintf(stderr, "%s\n", ks_clnt_sperrno(status)); }

char *ks_clnt_sperror(CLIENT *client, const char *prefix) {
  rpc_err e{};
  // Fetched before the lock is taken, so no client code runs while the buffer is locked.
  CLNT_GETERR(client, &e);
  std::lock_guard<std::mutex> lock(g_lock);
  size_t at = 0;
  append(&at, "%s: ", prefix ? prefix : "");
  append(&at, "%s", status_text(e.re_status));
  switch (e.re_status) {
    case RPC_CANTSEND:
    case RPC_CANTRECV:
      // With error 10054 the text ends in "; errno = [WINSOCK] Connection reset by peer"; a number
      // without a text, such as 0, gives "; error 0".
      if (const char *text = ks_clnt_errno_text(e.ru.RE_errno))
        append(&at, "; errno = %s", text);
      else
        append(&at, "; error %d", e.ru.RE_errno);
      break;
    case RPC_VERSMISMATCH:
    case RPC_PROGVERSMISMATCH:
      append(&at, "; low version = %u, high version = %u", e.ru.RE_vers.low, e.ru.RE_vers.high);
      break;
    case RPC_AUTHERROR:
      append(&at, "; why = ");
      if (e.ru.RE_why >= 0 && e.ru.RE_why < kAuthCount)
        append(&at, "%s", kAuthTexts[e.ru.RE_why]);
      else
        append(&at, "(unknown authentication error - %d)", static_cast<int>(e.ru.RE_why));
      break;
    default:
      // Statuses past the end of the text table have no named detail, so the two raw words of the
      // error are shown.
      if (e.re_status > RPC_UNKNOWNPROTO)
        append(&at, "; s1 = %u, s2 = %u", static_cast<unsigned>(e.ru.RE_lb.s1), static_cast<unsigned>(e.ru.RE_lb.s2));
      break;
  }
  return g_buffer;
}

void ks_clnt_perror(CLIENT *client, const char *prefix) {
  std::fprintf(stderr, "%s\n", ks_clnt_sperror(client, prefix));
}

char *ks_clnt_spcreateerror(const char *prefix) {
  rpc_createerr *ce = __ks_rpc_createerr();
  std::lock_guard<std::mutex> lock(g_lock);
  size_t at = 0;
  append(&at, "%s: ", prefix ? prefix : "");
  append(&at, "%s", status_text(ce->cf_stat));
  if (ce->cf_stat == RPC_SYSTEMERROR) {
    append(&at, " - ");
    if (const char *text = ks_clnt_errno_text(ce->cf_error.ru.RE_errno))
      append(&at, "%s", text);
    else
      append(&at, "Error %d", ce->cf_error.ru.RE_errno);
  } else if (ce->cf_stat == RPC_PMAPFAILURE) {
    // The mapper's own failure is a second RPC status, giving for example "x: RPC: Port mapper
    // failure - RPC: Timed out".
    append(&at, " - %s", status_text(ce->cf_error.re_status));
  }
  return g_buffer;
}

void ks_clnt_pcreateerror(const char *prefix) { std::fprintf(stderr, "%s\n", ks_clnt_spcreateerror(prefix)); }

rpc_createerr *__ks_rpc_createerr() {
  // Each thread has its own zeroed record, so it needs no lock, and the pointer is valid only
  // until that thread ends.
  thread_local rpc_createerr record{};
  return &record;
}
