#include "lib/pellutil/thr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

enum : int { NOT_CREATED = 0, CREATING = 1, READY = 2 };

// Threads that find an object being created by another thread sleep here until it is ready; one pair
// serves every record, since creation is short and rare.
pthread_mutex_t g_ready_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_ready_changed = PTHREAD_COND_INITIALIZER;

int load_state(const int* state) { return __atomic_load_n(state, __ATOMIC_ACQUIRE); }

void publish_state(int* state, int value) {
  pthread_mutex_lock(&g_ready_lock);
  __atomic_store_n(state, value, __ATOMIC_RELEASE);
  pthread_cond_broadcast(&g_ready_changed);
  pthread_mutex_unlock(&g_ready_lock);
}

// Makes sure the object behind `state` exists, creating it with `create` (which returns 0 or an errno
// value) when this caller is the first. A failed (or throwing) creation leaves the record uncreated, so a
// later caller tries again instead of waiting for ever.
template <typename Create>
int ensure_created(int* state, Create create) {
  for (;;) {
    int s = load_state(state);
    if (s == READY) return 0;
    if (s == NOT_CREATED) {
      int expected = NOT_CREATED;
      if (__atomic_compare_exchange_n(state, &expected, CREATING, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE)) {
        int rc;
        try {
          rc = create();
        } catch (...) {
          publish_state(state, NOT_CREATED);
          throw;
        }
        publish_state(state, rc == 0 ? READY : NOT_CREATED);
        if (rc != 0) {
          errno = rc;
          return -1;
        }
        return 0;
      }
      continue;
    }
    pthread_mutex_lock(&g_ready_lock);
    while (load_state(state) == CREATING) pthread_cond_wait(&g_ready_changed, &g_ready_lock);
    pthread_mutex_unlock(&g_ready_lock);
  }
}

int result(int rc) {
  if (rc == 0) return 0;
  errno = rc;
  return -1;
}

int create_mutex(thr_mutex_t* m) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(&m->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc;
}

// A guard mutex with a condition variable, the shape behind conditions and readers-writer locks.
int create_guarded(pthread_mutex_t* guard, pthread_cond_t* cond) {
  int rc = pthread_mutex_init(guard, nullptr);
  if (rc != 0) return rc;
  rc = pthread_cond_init(cond, nullptr);
  if (rc != 0) pthread_mutex_destroy(guard);
  return rc;
}

int ensure_mutex(thr_mutex_t* m) {
  return ensure_created(&m->state, [m] { return create_mutex(m); });
}

int ensure_cond(thr_cond_t* c) {
  return ensure_created(&c->state, [c] { return create_guarded(&c->guard, &c->event); });
}

int ensure_rwlock(thr_rwlock_t* l) {
  return ensure_created(&l->state, [l] { return create_guarded(&l->guard, &l->changed); });
}

void unlock_guard(void* guard) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(guard)); }

void stop_waiting(void* lock) { --static_cast<thr_rwlock_t*>(lock)->waiting; }

// Waits, under the lock's guard, for the lock to change hands; counted so that an unlock with nobody
// waiting need not wake anyone. A thread cancelled while it waits is uncounted on its way out.
void wait_changed(thr_rwlock_t* lock) {
  ++lock->waiting;
  pthread_cleanup_push(stop_waiting, lock);
  pthread_cond_wait(&lock->changed, &lock->guard);
  pthread_cleanup_pop(1);
}

// Keys with a destructor, newest first. Guarded by a lock of this layer, as any caller's would be.
struct KeyRecord {
  thr_key_t key;
  void (*destructor)(void*);
};
thr_rwlock_t g_key_lock;
std::vector<KeyRecord>& key_records() {
  static std::vector<KeyRecord>* records = new std::vector<KeyRecord>;  // outlives exit-time threads
  return *records;
}

// Threads started by thr_create that are still running, so thr_kill can find them by id.
pthread_mutex_t g_threads_lock = PTHREAD_MUTEX_INITIALIZER;
thr_t g_last_id = 0;
std::unordered_map<thr_t, pthread_t>& running_threads() {
  static std::unordered_map<thr_t, pthread_t>* threads = new std::unordered_map<thr_t, pthread_t>;
  return *threads;
}

struct StartRecord {
  void* (*start)(void*);
  void* arg;
  thr_t id;
};

void forget_thread(thr_t id) {
  pthread_mutex_lock(&g_threads_lock);
  running_threads().erase(id);
  pthread_mutex_unlock(&g_threads_lock);
}

// Runs when a thread ends through thr_kill: it is dropped without running key destructors.
void end_cancelled_thread(void* p) {
  StartRecord* record = static_cast<StartRecord*>(p);
  forget_thread(record->id);
  delete record;
}

void run_key_destructors() {
  if (thr_rwlock_rdlock(&g_key_lock) != 0) return;
  for (const KeyRecord& r : key_records()) {
    void* value = pthread_getspecific(static_cast<pthread_key_t>(r.key));
    if (value != nullptr) r.destructor(value);
  }
  thr_rwlock_unlock(&g_key_lock);
}

void* run_thread(void* p) {
  StartRecord* record = static_cast<StartRecord*>(p);
  void* rc = nullptr;
  pthread_cleanup_push(end_cancelled_thread, record);
  rc = record->start(record->arg);
  pthread_cleanup_pop(0);
  // Once the routine has returned the thread finishes its ending; a late thr_kill is ignored.
  int old_state;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_state);
  run_key_destructors();
  forget_thread(record->id);
  delete record;
  return rc;
}

}  // namespace

extern "C" {

int thr_mutex_init(thr_mutex_t* mutex) {
  std::memset(mutex, 0, sizeof *mutex);
  return ensure_mutex(mutex);
}

int thr_mutex_lock(thr_mutex_t* mutex) {
  if (ensure_mutex(mutex) != 0) return -1;
  return result(pthread_mutex_lock(&mutex->mutex));
}

int thr_mutex_unlock(thr_mutex_t* mutex) {
  if (load_state(&mutex->state) != READY) return 0;
  return result(pthread_mutex_unlock(&mutex->mutex));
}

int thr_mutex_destroy(thr_mutex_t* mutex) {
  int rc = 0;
  if (load_state(&mutex->state) == READY) rc = pthread_mutex_destroy(&mutex->mutex);
  std::memset(mutex, 0, sizeof *mutex);
  return result(rc);
}

int thr_cond_init(thr_cond_t* cond) {
  std::memset(cond, 0, sizeof *cond);
  return ensure_cond(cond);
}

int thr_cond_signal(thr_cond_t* cond) {
  if (ensure_cond(cond) != 0) return -1;
  pthread_mutex_lock(&cond->guard);
  cond->signalled = 1;
  pthread_cond_signal(&cond->event);
  pthread_mutex_unlock(&cond->guard);
  return 0;
}

int thr_cond_wait(thr_cond_t* cond, thr_mutex_t* mutex) {
  if (ensure_cond(cond) != 0 || ensure_mutex(mutex) != 0) return -1;
  // The event's guard is taken before the caller's mutex is released, so a signal sent by a thread
  // that takes the mutex next cannot slip in between the release and the wait.
  pthread_mutex_lock(&cond->guard);
  int rc = pthread_mutex_unlock(&mutex->mutex);
  if (rc != 0) {
    pthread_mutex_unlock(&cond->guard);
    return result(rc);
  }
  pthread_cleanup_push(unlock_guard, &cond->guard);
  while (!cond->signalled) pthread_cond_wait(&cond->event, &cond->guard);
  cond->signalled = 0;
  pthread_cleanup_pop(1);
  return result(pthread_mutex_lock(&mutex->mutex));
}

int thr_cond_destroy(thr_cond_t* cond) {
  int rc = 0;
  if (load_state(&cond->state) == READY) {
    pthread_cond_destroy(&cond->event);
    rc = pthread_mutex_destroy(&cond->guard);
  }
  std::memset(cond, 0, sizeof *cond);
  return result(rc);
}

int thr_rwlock_init(thr_rwlock_t* lock) {
  std::memset(lock, 0, sizeof *lock);
  return ensure_rwlock(lock);
}

int thr_rwlock_rdlock(thr_rwlock_t* lock) {
  if (ensure_rwlock(lock) != 0) return -1;
  pthread_mutex_lock(&lock->guard);
  pthread_cleanup_push(unlock_guard, &lock->guard);
  while (lock->writer) wait_changed(lock);
  ++lock->readers;
  pthread_cleanup_pop(1);
  return 0;
}

int thr_rwlock_wrlock(thr_rwlock_t* lock) {
  if (ensure_rwlock(lock) != 0) return -1;
  pthread_mutex_lock(&lock->guard);
  pthread_cleanup_push(unlock_guard, &lock->guard);
  while (lock->writer || lock->readers > 0) wait_changed(lock);
  lock->writer = 1;
  pthread_cleanup_pop(1);
  return 0;
}

int thr_rwlock_unlock(thr_rwlock_t* lock) {
  if (load_state(&lock->state) != READY) {
    errno = EPERM;
    return -1;
  }
  int rc = 0;
  pthread_mutex_lock(&lock->guard);
  if (lock->writer)
    lock->writer = 0;
  else if (lock->readers > 0)
    --lock->readers;
  else
    rc = EPERM;
  if (rc == 0 && lock->waiting > 0) pthread_cond_broadcast(&lock->changed);
  pthread_mutex_unlock(&lock->guard);
  return result(rc);
}

int thr_rwlock_destroy(thr_rwlock_t* lock) {
  int rc = 0;
  if (load_state(&lock->state) == READY) {
    pthread_cond_destroy(&lock->changed);
    rc = pthread_mutex_destroy(&lock->guard);
  }
  std::memset(lock, 0, sizeof *lock);
  return result(rc);
}

int thr_once(thr_once_t* once, void (*routine)(void)) {
  // A routine that throws leaves the record as if it had never run, so that waiters do not hang.
  return ensure_created(&once->state, [routine] {
    routine();
    return 0;
  });
}

int thr_create(thr_t* id, void* /*ignored*/, void* (*start)(void*), void* arg) {
  StartRecord* record = new (std::nothrow) StartRecord{start, arg, 0};
  if (record == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) {
    delete record;
    return result(rc);
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);

  // The table lock is held until the new thread is entered, so the thread cannot leave the table
  // before it was put there.
  pthread_mutex_lock(&g_threads_lock);
  if (++g_last_id <= 0) g_last_id = 1;
  record->id = g_last_id;
  pthread_t thread;
  rc = pthread_create(&thread, &attr, run_thread, record);
  if (rc == 0) running_threads()[record->id] = thread;
  thr_t new_id = record->id;
  pthread_mutex_unlock(&g_threads_lock);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete record;
    return result(rc);
  }
  if (id != nullptr) *id = new_id;
  return 0;
}

int thr_kill(thr_t id) {
  int rc = ESRCH;
  pthread_mutex_lock(&g_threads_lock);
  auto it = running_threads().find(id);
  if (it != running_threads().end()) rc = pthread_cancel(it->second);
  pthread_mutex_unlock(&g_threads_lock);
  return result(rc);
}

int thr_sigsetmask(int /*how*/, const sigset_t* /*set*/, sigset_t* /*old_set*/) {
  errno = ENOTSUP;
  return -1;
}

int thr_keycreate(thr_key_t* key, void (*destructor)(void*)) {
  pthread_key_t k;
  int rc = pthread_key_create(&k, nullptr);
  if (rc != 0) {
    *key = -1;
    return result(rc);
  }
  *key = static_cast<thr_key_t>(k);
  if (destructor != nullptr) {
    if (thr_rwlock_wrlock(&g_key_lock) != 0) return -1;
    std::vector<KeyRecord>& records = key_records();
    records.insert(records.begin(), KeyRecord{*key, destructor});
    thr_rwlock_unlock(&g_key_lock);
  }
  return 0;
}

int thr_setspecific(thr_key_t key, void* value) {
  return result(pthread_setspecific(static_cast<pthread_key_t>(key), value));
}

void* thr_getspecific(thr_key_t key, void** value) {
  void* v = pthread_getspecific(static_cast<pthread_key_t>(key));
  if (value != nullptr) *value = v;
  return v;
}

int thr_keydelete(thr_key_t key) {
  // The destructor record goes with the key: the key number may be handed out again, and the old
  // destructor must never receive the value of the key that reuses it.
  if (thr_rwlock_wrlock(&g_key_lock) == 0) {
    std::vector<KeyRecord>& records = key_records();
    for (auto it = records.begin(); it != records.end();) {
      if (it->key == key)
        it = records.erase(it);
      else
        ++it;
    }
    thr_rwlock_unlock(&g_key_lock);
  }
  return result(pthread_key_delete(static_cast<pthread_key_t>(key)));
}

}  // extern "C"
