// The wake-up channel of the service loop in threaded mode: a local socket pair whose read end the loop
// watches like a transport, so a worker that gives a connection back can end the loop's wait with one byte.
#pragma once

#include "lib/tavrpcsvc/svc/svc.h"

// Makes the pair and registers its read end, once; aborts when it cannot (threaded mode needs it).
void ks_svc_wake_open();
// Whether the transport is the channel's read end (served on the loop thread, never by a worker).
bool ks_svc_wake_is(SVCXPRT *xprt);
// Sends the wake byte when the loop sits in its wait and none is pending.
void ks_svc_wake_loop();
// The loop tells whether it is serving ready transports (no wake byte needed) or about to wait.
void ks_svc_wake_serving(bool serving);
