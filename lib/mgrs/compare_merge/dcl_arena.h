// Storage for the blocks and sources a session makes, taken from the heap in large chunks and given back all
// at once when the arena (the session) ends. A merge of many regions makes hundreds of thousands of small
// objects; given back to the heap one by one they cost as much again as building the whole merge.
//
// An object is made in an arena with `new (arena) T(...)`, where T is a block or a source (their classes
// allocate through dcl_arena_allocate and dcl_arena_free); plain `new T(...)` takes it from the heap. Either
// is deleted as usual: the destructor runs, and the storage of an arena's object stays with the arena. Every
// object made in an arena must be gone before the arena ends.
#ifndef MGRS_COMPARE_MERGE_DCL_ARENA_H
#define MGRS_COMPARE_MERGE_DCL_ARENA_H

#include <cstddef>
#include <new>
#include <vector>

class DCL_Arena {
 public:
  DCL_Arena() = default;
  ~DCL_Arena();
  DCL_Arena(const DCL_Arena&) = delete;
  DCL_Arena& operator=(const DCL_Arena&) = delete;

  // `size` bytes aligned for any object, kept until the arena ends; throws std::bad_alloc.
  void* allocate(std::size_t size);

 private:
  struct Chunk {
    char* start;
    std::size_t size;
  };
  std::vector<Chunk> chunks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// The storage of a standard container in an arena (or, without one, on the heap); given back with the arena.
template <class T>
class DCL_ArenaAllocator {
 public:
  using value_type = T;
  explicit DCL_ArenaAllocator(DCL_Arena* arena = nullptr) : arena_(arena) {}
  template <class U>
  DCL_ArenaAllocator(const DCL_ArenaAllocator<U>& other) : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    return static_cast<T*>(arena_ != nullptr ? arena_->allocate(n * sizeof(T))
                                             : ::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) {
    if (arena_ == nullptr) ::operator delete(p);
  }
  DCL_Arena* arena() const { return arena_; }

  template <class U>
  bool operator==(const DCL_ArenaAllocator<U>& other) const {
    return arena_ == other.arena();
  }
  template <class U>
  bool operator!=(const DCL_ArenaAllocator<U>& other) const {
    return arena_ != other.arena();
  }

 private:
  DCL_Arena* arena_;
};

// Storage for an object of `size` bytes, from the arena or (null) the heap, with a word in front that tells
// which; throws std::bad_alloc.
void* dcl_arena_allocate(std::size_t size, DCL_Arena* arena);
// Gives the storage back to the heap, or leaves it to its arena.
void dcl_arena_free(void* object);
// The arena an object was made in; null for one taken from the heap.
DCL_Arena* dcl_arena_of(const void* object);

#endif
