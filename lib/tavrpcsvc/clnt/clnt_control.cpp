/*
 * Checks time-outs, reads and patches words of the pre-encoded call header, and serves the
 * requests common to the socket clients. The two word helpers convert between network and host
 * order, so ks_clnt_control_common deals in plain integers. Its changes go straight into the
 * client's own header and close flag, reached through the pointers in ClntControlState, so a later
 * call sends them without encoding the header again.
 */
#include "lib/tavrpcsvc/clnt/clnt_control.h"

#include <arpa/inet.h>

#include <cstring>

bool ks_clnt_timeout_ok(const timeval &t, bool datagram) {
  return t.tv_sec >= 0 && t.tv_sec <= 100000000 && t.tv_usec >= (datagram ? -1 : 0) && t.tv_usec <= 1000000;
}

uint32_t ks_clnt_header_word(const char *header, unsigned at) {
  uint32_t w;
  // Copied with memcpy because a char buffer gives no promise of alignment for a 32-bit read.
  std::memcpy(&w, header + at, sizeof w);
  return ntohl(w);
}

void ks_clnt_set_header_word(char *header, unsigned at, uint32_t value) {
  uint32_t w = htonl(value);
  std::memcpy(header + at, &w, sizeof w);
}

int ks_clnt_control_common(const ClntControlState &s, unsigned request, void *info) {
  switch (request) {
    case CLSET_FD_CLOSE: *s.closeit = true; return 1;
    case CLSET_FD_NCLOSE: *s.closeit = false; return 1;
    default: break;
  }
  if (!info) return 0;
  switch (request) {
    case CLGET_SERVER_ADDR: std::memcpy(info, s.addr->buf, s.addr->len); return 1;
    case CLGET_FD: *static_cast<int *>(info) = s.fd; return 1;
    // Only the netbuf itself is copied, so the caller's buf then points at the client's own
    // address storage.
    case CLGET_SVC_ADDR: *static_cast<netbuf *>(info) = *s.addr; return 1;
    case CLGET_XID: *static_cast<uint32_t *>(info) = ks_clnt_header_word(s.header, KS_CLNT_XID_AT); return 1;
    // With a step of +1, asking for 5000 stores 4999; with a step of -1 it stores 5001.
    case CLSET_XID:
      // Stored one step back, so the next call gets exactly the value asked for.
      ks_clnt_set_header_word(s.header, KS_CLNT_XID_AT,
                              *static_cast<const uint32_t *>(info) - static_cast<uint32_t>(s.xid_step));
      return 1;
    case CLGET_VERS:
      *static_cast<uint32_t *>(info) = ks_clnt_header_word(s.header, KS_CLNT_VERS_AT);
      return 1;
    case CLSET_VERS:
      ks_clnt_set_header_word(s.header, KS_CLNT_VERS_AT, *static_cast<const uint32_t *>(info));
      return 1;
    case CLGET_PROG:
      *static_cast<uint32_t *>(info) = ks_clnt_header_word(s.header, KS_CLNT_PROG_AT);
      return 1;
    case CLSET_PROG:
      ks_clnt_set_header_word(s.header, KS_CLNT_PROG_AT, *static_cast<const uint32_t *>(info));
      return 1;
    default: return -1;
  }
}
