// The wake-up channel of the service loop in threaded mode: a local socket pair whose read end the loop
// watches like a transport, so a worker that gives a connection back can end the loop's wait with one byte
// (sent through the wake-up signal of svc_state).
#ifndef TAVRPCSVC_SVC_WAKE_H
#define TAVRPCSVC_SVC_WAKE_H

#include "lib/tavrpcsvc/svc/svc.h"

// Makes the pair and registers its read end, once; aborts when it cannot (threaded mode needs it).
void ks_svc_wake_open();
// Whether the transport is the channel's read end (served on the loop thread, never by a worker).
bool ks_svc_wake_is(SVCXPRT *xprt);

#endif  // TAVRPCSVC_SVC_WAKE_H
