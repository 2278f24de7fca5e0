// The state the service loop shares with the transport table, the worker pool, the connection transport and
// the resumable operations: the settings they read, the exit flag, the hand-off sequence, the wake-up signal
// and the holds of worker threads on the transports handed to them. It lies below all of them and calls
// none of them.
#ifndef TAVRPCSVC_SVC_STATE_H
#define TAVRPCSVC_SVC_STATE_H

#include <atomic>

struct SVCXPRT;

// Whether the loop serves connections on a worker pool (set before the loop starts).
bool ks_svc_threaded();
void ks_svc_set_threaded(bool threaded);
// The largest record size of connections accepted later (0: none set).
int ks_svc_max_record_size();
void ks_svc_set_max_record_size(int size);

// Whether ks_svc_exit has been called; set with the transport lock held for writing.
bool ks_svc_exiting();
void ks_svc_set_exiting();

// The sequence counter: increased for every hand-off to a worker and every serving on the loop thread.
int ks_svc_sequence();
int ks_svc_next_sequence();
// Single-threaded mode: counts the serving of a transport on the loop thread and remembers it as current.
void ks_svc_serving_begin(SVCXPRT *xprt);
// Single-threaded mode: the transport the loop thread serves, and its sequence number.
SVCXPRT *ks_svc_current(int *seq);
// Single-threaded mode: makes a transport and sequence current again once a nested loop's servings are over.
void ks_svc_set_current(SVCXPRT *xprt, int seq);

// The wake-up signal of threaded mode, under the wake lock (taken after the transport lock).
// Sends the wake byte when the loop sits in its wait, none is pending and the write end is open.
void ks_svc_wake_loop();
// The loop tells whether it is serving ready transports (no wake byte needed) or about to wait.
void ks_svc_wake_serving(bool serving);
// The write end of the wake-up pair (-1: none); the read end has taken the pending byte.
bool ks_svc_wake_signal_open();
void ks_svc_wake_signal_set(int write_fd);
void ks_svc_wake_signal_close();
void ks_svc_wake_received();

// A worker's hold on the transport handed to it. The worker-list lock guards the worker pool's lists and
// every change of a hold; the holding worker itself reads its hold without a lock to know it still holds its
// transport. The lock is taken after the transport lock, and no lock is taken while it is held.
struct ks_svc_hold {
  std::atomic<SVCXPRT *> xprt{nullptr};
  ks_svc_hold *next_hold = nullptr;
};
void ks_svc_worker_lock_read();
void ks_svc_worker_lock_write();
void ks_svc_worker_unlock();
// Adds or removes a worker's hold for the worker's life; worker-list lock held for writing.
void ks_svc_hold_add(ks_svc_hold *hold);
void ks_svc_hold_remove(ks_svc_hold *hold);
// Clears the transport from the hold that names it, so its worker does not put it back; the transport lock
// is held for writing.
void ks_svc_hold_forget(SVCXPRT *xprt);
// The hold of the worker running on the calling thread; null on other threads.
void ks_svc_set_thread_hold(ks_svc_hold *hold);
ks_svc_hold *ks_svc_thread_hold();

#endif  // TAVRPCSVC_SVC_STATE_H
