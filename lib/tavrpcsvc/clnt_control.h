// Checks shared by the control operations of the clients.
#pragma once

#include <sys/time.h>

// A time-out is accepted with seconds in 0..100000000 and microseconds in 0..1000000; datagram clients
// also accept microseconds -1.
bool ks_clnt_timeout_ok(const timeval &t, bool datagram);
