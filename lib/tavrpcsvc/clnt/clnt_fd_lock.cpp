#include "lib/tavrpcsvc/clnt/clnt_fd_lock.h"

#include <unordered_map>

#include "lib/pellutil/thr.h"

namespace {

struct FdState {
  bool busy = false;
  thr_cond_t cv{};
};

thr_mutex_t g_clnt_fd_lock;

// Entries are never removed: a socket number that was used once is likely to be handed out again.
std::unordered_map<int, FdState *> &fd_table() {
  static auto *table = new std::unordered_map<int, FdState *>;
  return *table;
}

}  // namespace

void ks_clnt_fd_lock(int fd) {
  thr_mutex_lock(&g_clnt_fd_lock);
  FdState *&state = fd_table()[fd];
  if (!state) state = new FdState;
  FdState *s = state;
  // The condition is an auto-reset event: a wake-up may find the socket taken again, hence the loop.
  while (s->busy) thr_cond_wait(&s->cv, &g_clnt_fd_lock);
  s->busy = true;
  thr_mutex_unlock(&g_clnt_fd_lock);
}

void ks_clnt_fd_unlock(int fd) {
  thr_mutex_lock(&g_clnt_fd_lock);
  auto it = fd_table().find(fd);
  FdState *s = it == fd_table().end() ? nullptr : it->second;
  if (s) s->busy = false;
  thr_mutex_unlock(&g_clnt_fd_lock);
  if (s) thr_cond_signal(&s->cv);
}
