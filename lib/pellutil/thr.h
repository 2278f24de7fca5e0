// thr: the small threading interface of the function-based code (RPC runtime, ARM per-thread stack,
// per-thread locale) in the style of the classic Unix thread calls, over pthreads.
//
// Every function returns 0 on success and -1 with errno set on failure unless its comment says otherwise.
// A record of all zero bytes is a valid object that is created on its first use, so static objects need
// no initialiser call.
#ifndef KESH_THR_H
#define KESH_THR_H

#include <pthread.h>
#include <signal.h>

#ifdef __cplusplus
extern "C" {
#endif

// Recursive mutex: the owner may lock it again and must unlock it as often.
typedef struct thr_mutex_s {
  int state;  // 0 not created, 1 being created, 2 ready; changed only atomically
  pthread_mutex_t mutex;
} thr_mutex_t;

// Condition: an auto-reset event, not a POSIX condition variable. There is no broadcast; a signal sent
// while nobody waits is remembered once and lets the next waiter through at once.
typedef struct thr_cond_s {
  int state;
  pthread_mutex_t guard;
  pthread_cond_t event;
  int signalled;
} thr_cond_t;

// Readers-writer lock without preference and without ownership: any thread may release a read lock.
typedef struct thr_rwlock_s {
  int state;
  pthread_mutex_t guard;
  pthread_cond_t changed;
  int writer;   // a writer holds the lock
  int readers;  // readers holding the lock
  int waiting;  // threads waiting for the lock (an unlock wakes them only when there are some)
} thr_rwlock_t;

typedef struct thr_once_s {
  int state;  // 0 not run, 1 running, 2 done
} thr_once_t;

typedef int thr_key_t;
typedef int thr_t;  // positive, never reused within the process; used as the worker id of resume keys

int thr_mutex_init(thr_mutex_t* mutex);
int thr_mutex_lock(thr_mutex_t* mutex);
// Unlocking a mutex that was never created succeeds without effect.
int thr_mutex_unlock(thr_mutex_t* mutex);
int thr_mutex_destroy(thr_mutex_t* mutex);

int thr_cond_init(thr_cond_t* cond);
int thr_cond_signal(thr_cond_t* cond);
// Releases the mutex (once) and waits for the event in one step, then takes the mutex again.
int thr_cond_wait(thr_cond_t* cond, thr_mutex_t* mutex);
int thr_cond_destroy(thr_cond_t* cond);

int thr_rwlock_init(thr_rwlock_t* lock);
int thr_rwlock_rdlock(thr_rwlock_t* lock);
int thr_rwlock_wrlock(thr_rwlock_t* lock);
// Releases the write lock when a writer holds it, else one read lock.
int thr_rwlock_unlock(thr_rwlock_t* lock);
int thr_rwlock_destroy(thr_rwlock_t* lock);

// Runs the routine exactly once in the process; concurrent callers return only after it has run.
int thr_once(thr_once_t* once, void (*routine)(void));

// Starts a detached thread with the default stack size; the second argument is ignored. When the routine
// returns, the destructors of the keys that hold a non-null value on the thread run, newest key first.
int thr_create(thr_t* id, void* ignored, void* (*start)(void*), void* arg);
// Asks a thread made by thr_create to end. There is no safe way to stop a thread at an arbitrary point, so
// it ends at its next cancellation point (a wait in this layer, a blocking socket or sleep call); its key
// destructors do not run. -1 with ESRCH when no such thread is running.
int thr_kill(thr_t id);
// Not supported: always -1 (ENOTSUP), nothing changes.
int thr_sigsetmask(int how, const sigset_t* set, sigset_t* old_set);

// Stores -1 as the key and returns -1 when no key is left.
int thr_keycreate(thr_key_t* key, void (*destructor)(void*));
int thr_setspecific(thr_key_t key, void* value);
// Stores the calling thread's value (null when never set) through the output when given, and returns it.
void* thr_getspecific(thr_key_t key, void** value);
int thr_keydelete(thr_key_t key);

#ifdef __cplusplus
}
#endif

#endif
