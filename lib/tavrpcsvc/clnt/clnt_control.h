// What the control operations of the clients share: the time-out check, the words of the pre-encoded call
// header, and the requests connection and datagram clients answer alike.
#ifndef TAVRPCSVC_CLNT_CONTROL_H
#define TAVRPCSVC_CLNT_CONTROL_H

#include <sys/time.h>

#include <cstdint>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/svc/svc.h"

// Where the transaction id, the program and the version stand in a pre-encoded call header.
constexpr unsigned KS_CLNT_XID_AT = 0;
constexpr unsigned KS_CLNT_PROG_AT = 3 * BYTES_PER_XDR_UNIT;
constexpr unsigned KS_CLNT_VERS_AT = 4 * BYTES_PER_XDR_UNIT;

// A time-out is accepted with seconds in 0..100000000 and microseconds in 0..1000000; datagram clients
// also accept microseconds -1.
bool ks_clnt_timeout_ok(const timeval &t, bool datagram);

// A word of the pre-encoded call header, in host order.
uint32_t ks_clnt_header_word(const char *header, unsigned at);
void ks_clnt_set_header_word(char *header, unsigned at, uint32_t value);

// What a socket client's control operation reads and changes.
struct ClntControlState {
  int fd;
  bool *closeit;
  const netbuf *addr;  // the server's address
  char *header;        // the pre-encoded call header
  int xid_step;        // what each call adds to the stored transaction id (datagram +1, connection -1)
};

// Answers the requests both socket clients treat alike and returns 1 or 0 as the control operation does, or
// -1 for a request left to the client (time-outs, setting the server's address). Only closing or keeping
// the socket goes without `info`; any other request without it gets 0 here.
int ks_clnt_control_common(const ClntControlState &s, unsigned request, void *info);

#endif  // TAVRPCSVC_CLNT_CONTROL_H
