// server_lock: cooperative lock files between processes. The lock is the file itself: made exclusively
// (0600, no link followed), holding "<pid> <host> <id>\n" of its holder. A lock whose holder no longer runs
// on this host is taken over, so a crashed holder never locks the file for good.
#ifndef VCSTORE_SERVER_LOCK_H
#define VCSTORE_SERVER_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SERVER_LOCK_HELD = -1,   // another live holder has it
  SERVER_LOCK_FAILED = -2  // the lock file cannot be made or read (errno tells why)
};

// Takes the lock `path`: an id >= 0, or a negative value above. `reserved` (may be NULL) receives 0.
int server_lock_set(const char* path, int* reserved);
// Releases the lock when `id` is its id: 0; 1021 when the lock carries another id, 1002 when there is none.
int server_lock_clear(const char* path, int id);

#ifdef __cplusplus
}
#endif

#endif
