// The region allocator of one web request. Every string, record and array of the request comes from the
// pool's storage area and is never freed on its own: the whole area goes with the pool, or is emptied at once
// by free(). Nothing that needs a destructor may live in a pool block. Inside a process one request runs at a
// time and a pool is used by one thread.
#ifndef WQWEB_WCM_MEM_POOL_H
#define WQWEB_WCM_MEM_POOL_H

#include "platform/vcstore/base/stg.h"

class WCM_StorageArea;

class WCM_MemPool {
 public:
  WCM_MemPool();
  virtual ~WCM_MemPool();

  // Reference counting for holders that share one pool; the count starts at 1 and the pool deletes itself
  // when release() brings it to 0.
  void addref();
  void release();

  void* alloc(unsigned int n);
  char* charalloc(unsigned int n);
  void* calloc(unsigned int n);
  // A new block of new_size bytes holding the first old_size bytes of old; callers only grow.
  void* realloc(void* old, unsigned int old_size, unsigned int new_size);
  char* strdup(const char* s);
  // One new string joining `count` zero-terminated strings in order; a count of 0 gives "".
  char* strcat(int count, ...);
  // buf (or a new buffer) with room for `need` more characters after its text and the terminator. When it
  // must grow, the new block has `extra` bytes of slack and `size` receives its size.
  char* ensure_room(char* buf, unsigned int& size, unsigned int need, unsigned int extra);
  // Flex arrays: see WCM_StorageArea. Callers replace their pointer with the result of flex_ensure_room,
  // called with the index they are about to write.
  void* flex_alloc(unsigned int elem_size, int initial_count, int increment);
  void* flex_ensure_room(void* array, int index);

  // Releases every block; the pool stays usable and keeps its reference count.
  void free();
  // The area handle, for outside calls that allocate into the same area.
  stg_area_t get_area();

  // The lock of the data file at path: a lock id >= 0, or a negative value when ten attempts one (scaled)
  // second apart all failed.
  int lock_file(const char* path);
  void unlock_file(const char* path, int lock_id);
  // The whole file in pool memory, or NULL. With take_lock the lock is taken first (its id in lock_id) and
  // stays held: end it with write_file(..., lock_id) or unlock_file. A lock that cannot be taken gives NULL
  // at once.
  char* read_file(const char* path, bool flag, bool take_lock, int& lock_id);
  // Writes data as the whole file under the lock lock_id, or under a lock of its own when lock_id is negative
  // (false when that cannot be taken). The lock is released afterwards in every case.
  bool write_file(const char* path, const char* data, bool flag, int lock_id);

 private:
  // A copy would make a new, empty area rather than share this one.
  WCM_MemPool(const WCM_MemPool&);
  WCM_MemPool& operator=(const WCM_MemPool&);

  int refcount_;
  WCM_StorageArea* storage_;
};

#endif  // WQWEB_WCM_MEM_POOL_H
