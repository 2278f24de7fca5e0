/*
 * Turns client statuses and error numbers into readable text, and records the errors those texts
 * are made from. A socket errno is translated to its Windows Sockets number when it is recorded,
 * so the later lookup finds the [WINSOCK] text and not the platform's. Call errors are read back
 * from the client, while creation errors sit in a record of the calling thread. Composed texts are
 * written from the start of one process-wide buffer under g_lock, and the printing functions pass
 * the returned buffer to stderr.
 */
#include "lib/tavrpcsvc/clnt/clnt_perror.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kBufferSize = 256;

// Indexed by the numeric value of clnt_stat, so the order is fixed: entry 5 is the text of
// RPC_TIMEDOUT. A new status needs its text at its own number.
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

// Indexed by auth_stat in the same way; AUTH_TOOWEAK picks entry 5.
const char *const kAuthTexts[] = {
    "Authentication OK",       "Invalid client credential",   "Server ks_rejected credential",
    "Invalid client verifier", "Server ks_rejected verifier", "Client credential too weak",
    "Invalid server verifier", "Failed (unspecified error)",
};
constexpr int kAuthCount = sizeof kAuthTexts / sizeof kAuthTexts[0];

// Texts of the Windows Sockets error numbers the clients record.
struct SocketErrorText {
  int number;
  const char *text;
};
// Searched from the top by number, so the rows need no order. Rows 6, 8 and 87 lie in the C
// runtime's range, which ks_clnt_errno_text tries first.
const SocketErrorText kSocketErrorTexts[] = {
    {10004, "[WINSOCK] Interrupted function call"},
    {10009, "[WINSOCK] File handle is not valid"},
    {10013, "[WINSOCK] Permission denied"},
    {10014, "[WINSOCK] Bad address"},
    {10022, "[WINSOCK] Invalid argument"},
    {10024, "[WINSOCK] Too many open files"},
    {10035, "[WINSOCK] Resource temporarily unavailable"},
    {10036, "[WINSOCK] Operation now in progress"},
    {10037, "[WINSOCK] Operation already in progress"},
    {10038, "[WINSOCK] Socket operation on nonsocket"},
    {10039, "[WINSOCK] Destination address required"},
    {10040, "[WINSOCK] Message too long"},
    {10041, "[WINSOCK] Protocol wrong type for socket"},
    {10042, "[WINSOCK] Bad protocol option"},
    {10043, "[WINSOCK] Protocol not supported"},
    {10044, "[WINSOCK] Socket type not supported"},
    {10045, "[WINSOCK] Operation not supported"},
    {10046, "[WINSOCK] Protocol family not supported"},
    {10047, "[WINSOCK] Address family not supported by protocol family"},
    {10048, "[WINSOCK] Address already in use"},
    {10049, "[WINSOCK] Cannot assign requested address"},
    {10050, "[WINSOCK] Network is down"},
    {10051, "[WINSOCK] Network is unreachable"},
    {10052, "[WINSOCK] Network dropped connection on reset"},
    {10053, "[WINSOCK] Software caused connection abort"},
    {10054, "[WINSOCK] Connection reset by peer"},
    {10055, "[WINSOCK] No buffer space available"},
    {10056, "[WINSOCK] Socket is already connected"},
    {10057, "[WINSOCK] Socket is not connected"},
    {10058, "[WINSOCK] Cannot send after socket shutdown"},
    {10059, "[WINSOCK] Too many references"},
    {10060, "[WINSOCK] Connection timed out"},
    {10061, "[WINSOCK] Connection refused"},
    {10062, "[WINSOCK] Cannot translate name"},
    {10063, "[WINSOCK] Name too long"},
    {10064, "[WINSOCK] Host is down"},
    {10065, "[WINSOCK] No route to host"},
    {10066, "[WINSOCK] Directory not empty"},
    {10067, "[WINSOCK] Too many processes"},
    {10068, "[WINSOCK] User quota exceeded"},
    {10069, "[WINSOCK] Disk quota exceeded"},
    {10070, "[WINSOCK] Stale file handle reference"},
    {10071, "[WINSOCK] Item is remote"},
    {10091, "[WINSOCK] Network subsystem is unavailable"},
    {10092, "[WINSOCK] Windows Sockets version out of range"},
    {10093, "[WINSOCK] Successful startup not yet performed"},
    {10101, "[WINSOCK] Graceful shutdown in progress"},
    {10102, "[WINSOCK] No more results"},
    {10103, "[WINSOCK] Call has been canceled"},
    {10104, "[WINSOCK] Procedure call table is invalid"},
    {10105, "[WINSOCK] Service provider is invalid"},
    {10106, "[WINSOCK] Service provider failed to initialize"},
    {10107, "[WINSOCK] System call failure"},
    {10108, "[WINSOCK] Service not found"},
    {10109, "[WINSOCK] Class type not found"},
    {10110, "[WINSOCK] No more results"},
    {10111, "[WINSOCK] Call was canceled"},
    {10112, "[WINSOCK] Database query was refused"},
    {11001, "[WINSOCK] Host not found"},
    {11002, "[WINSOCK] Nonauthoritative host not found"},
    {11003, "[WINSOCK] This is a nonrecoverable error"},
    {11004, "[WINSOCK] Valid name, no data record of requested type"},
    {6, "[WINSOCK] Specified event object handle is invalid"},
    {8, "[WINSOCK] Insufficient memory available"},
    {87, "[WINSOCK] One or more parameters are invalid"},
    {995, "[WINSOCK] Overlapped operation aborted"},
    {996, "[WINSOCK] Overlapped I/O event object not in signaled state"},
    {997, "[WINSOCK] Overlapped operations will complete later"},
};

// The socket errors of this platform and the Windows Sockets numbers clients record for them, so that
// error texts read the same whatever the platform.
struct SocketErrno {
  int posix;
  int number;
};
// EPIPE and ESHUTDOWN both become 10058. EWOULDBLOCK has no row, because ks_clnt_socket_errno
// folds it into EAGAIN before the search.
const SocketErrno kSocketErrnos[] = {
    {EINTR, 10004},         {EBADF, 10009},        {EACCES, 10013},          {EFAULT, 10014},
    {EINVAL, 10022},        {EMFILE, 10024},       {EAGAIN, 10035},          {EINPROGRESS, 10036},
    {EALREADY, 10037},      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},     {ENETRESET, 10052},
    {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {ENOBUFS, 10055},         {EISCONN, 10056},
    {ENOTCONN, 10057},      {ESHUTDOWN, 10058},    {EPIPE, 10058},           {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},       {EUSERS, 10068},
    {EDQUOT, 10069},        {ESTALE, 10070},       {EREMOTE, 10071},         {ECANCELED, 10103},
};

// Error numbers 1 to this count have texts of the C runtime.
constexpr int kRuntimeErrorCount = 133;

// The one process-wide buffer; a lock keeps two texts from being built in it at once.
std::mutex g_lock;
char g_buffer[kBufferSize];

const char *status_text(int status) {
  // Both ends are checked before indexing: 17 gives the last text, 18 and -1 the fallback.
  return status >= 0 && status < kStatusCount ? kStatusTexts[status] : "RPC: (unknown error code)";
}

// Appends to the buffer within its room.
void append(size_t *at, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(size_t *at, const char *format, ...) {
  // At 255 only the terminating null is left, so further pieces are dropped.
  if (*at >= kBufferSize - 1) return;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(g_buffer + *at, kBufferSize - *at, format, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, not what it wrote, so the position is held at 255. A
  // 400-character prefix with its colon and space gives 402, *at becomes 255, and the status text
  // after it is left out. A negative result leaves the position unchanged.
  if (n > 0) *at = std::min(kBufferSize - 1, *at + static_cast<size_t>(n));
}

}  // namespace

// Gives constant text and never touches g_buffer or g_lock, which lets the composing functions
// call it while they hold the lock.
const char *ks_clnt_errno_text(int number) {
  // The C runtime goes first, and a number in its range without a description falls through to the
  // table. 12 gets the runtime's text; 997 and 10054 are beyond 133 and get the table's.
  if (number >= 1 && number <= kRuntimeErrorCount)
    if (const char *text = strerrordesc_np(number)) return text;
  for (const SocketErrorText &e : kSocketErrorTexts)
    if (e.number == number) return e.text;
  return nullptr;
}

int ks_clnt_socket_errno(int posix_errno) {
  if (posix_errno == EWOULDBLOCK) posix_errno = EAGAIN;
  for (const SocketErrno &e : kSocketErrnos)
    if (e.posix == posix_errno) return e.number;
  // Errors without a socket counterpart, such as ENOMEM, keep their own number, which
  // ks_clnt_errno_text then finds in the runtime's range.
  return posix_errno;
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
  // Asked for before g_lock is taken, so no client operation runs while the buffer is locked.
  CLNT_GETERR(client, &e);
  std::lock_guard<std::mutex> lock(g_lock);
  size_t at = 0;
  append(&at, "%s: ", prefix ? prefix : "");
  append(&at, "%s", status_text(e.re_status));
  // The status decides which member of e.ru is read. Statuses without details, such as
  // RPC_TIMEDOUT, end with the status text alone.
  switch (e.re_status) {
    case RPC_CANTSEND:
    case RPC_CANTRECV:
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
      // The value can come from a server's reply, so it is checked before it indexes the table; 13
      // is printed as a number.
      if (e.ru.RE_why >= 0 && e.ru.RE_why < kAuthCount)
        append(&at, "%s", kAuthTexts[e.ru.RE_why]);
      else
        append(&at, "(unknown authentication error - %d)", static_cast<int>(e.ru.RE_why));
      break;
    default:
      // Statuses past the last known text carry two plain numbers. They are printed unsigned, so
      // -1 appears as 4294967295.
      if (e.re_status > RPC_UNKNOWNPROTO)
        append(&at, "; s1 = %u, s2 = %u", static_cast<unsigned>(e.ru.RE_lb.s1),
               static_cast<unsigned>(e.ru.RE_lb.s2));
      break;
  }
  return g_buffer;
}

void ks_clnt_perror(CLIENT *client, const char *prefix) {
  std::fprintf(stderr, "%s\n", ks_clnt_sperror(client, prefix));
}

char *ks_clnt_spcreateerror(const char *prefix) {
  // The record belongs to the calling thread, so the text must be asked for on the thread whose
  // creation failed.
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
    append(&at, " - %s", status_text(ce->cf_error.re_status));
  }
  return g_buffer;
}

void ks_clnt_pcreateerror(const char *prefix) { std::fprintf(stderr, "%s\n", ks_clnt_spcreateerror(prefix)); }

rpc_createerr *__ks_rpc_createerr() {
  // Each thread gets its own zeroed record on first use, so failures on two threads do not
  // overwrite each other. The pointer is good only while that thread lives.
  thread_local rpc_createerr record{};
  return &record;
}

void ks_clnt_record_errno(rpc_err *error, clnt_stat status, int posix_errno) {
  error->re_status = status;
  error->ru.RE_errno = ks_clnt_socket_errno(posix_errno);
}

void ks_clnt_set_createerr(clnt_stat status, int posix_errno) {
  rpc_createerr *ce = __ks_rpc_createerr();
  ce->cf_stat = status;
  // Both status fields get the same value, so a caller that has a separate port mapper status must
  // store it in cf_error.re_status after this call.
  ce->cf_error.re_status = status;
  // 0 clears the number an earlier failure may have left.
  ce->cf_error.ru.RE_errno = posix_errno ? ks_clnt_socket_errno(posix_errno) : 0;
}
