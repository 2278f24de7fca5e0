/*
 * Range-checks both timeval fields; each limit is itself accepted.
 */
#include "clnt_control.h"

bool ks_clnt_timeout_ok(const timeval &t, bool datagram) {
  return t.tv_sec >= 0 && t.tv_sec <= 100000000 && t.tv_usec >= (datagram ? -1 : 0) && t.tv_usec <= 1000000;
}
