// Storage for the blocks and sources a session makes, taken from the system in large chunks and given back
// whole when the arena (the session) ends. A merge of many regions makes hundreds of thousands of small
// objects; given back to the heap one by one, each visited where its list happens to put it, they cost as
// much again as building the whole merge.
//
// An object is made in an arena with `new (arena) T(...)`, where T is a block or a source (their classes
// allocate through dcl_arena_allocate and dcl_arena_free); plain `new T(...)` takes it from the heap. Either
// may be deleted as usual. A block or source still alive in an arena when the arena ends is destroyed then,
// in the order they were made: so the lists of a session leave their blocks to the arena, and a block leaves
// a source it owns to the arena when the source lives in one.
#ifndef MGRS_COMPARE_MERGE_DCL_ARENA_H
#define MGRS_COMPARE_MERGE_DCL_ARENA_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// What an arena destroys at its end.
enum DCL_ArenaKind : std::uint8_t { DCL_ARENA_STORAGE = 0, DCL_ARENA_BLOCK = 1, DCL_ARENA_SOURCE = 2 };

class DCL_Arena {
 public:
  DCL_Arena() = default;
  ~DCL_Arena();
  DCL_Arena(const DCL_Arena&) = delete;
  DCL_Arena& operator=(const DCL_Arena&) = delete;

  // `size` bytes aligned for the blocks, sources and their containers, kept until the arena ends; throws
  // std::bad_alloc.
  void* allocate(std::size_t size) { return take(size, DCL_ARENA_STORAGE); }

 private:
  friend void* dcl_arena_allocate(std::size_t size, DCL_Arena* arena, DCL_ArenaKind kind);

  struct Chunk {
    char* start;
    std::size_t size;
    std::size_t used;
  };
  void* take(std::size_t size, DCL_ArenaKind kind);

  std::vector<Chunk> chunks_;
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

// Storage for a block or source of `size` bytes, from the arena or (null) the heap, with a word in front that
// tells which (objects of either kind need no more than 8-byte alignment); throws std::bad_alloc.
void* dcl_arena_allocate(std::size_t size, DCL_Arena* arena, DCL_ArenaKind kind);
// After its destructor: gives the storage back to the heap, or tells the arena the object is gone.
void dcl_arena_free(void* object);
// Whether a block or source was made in an arena.
bool dcl_in_arena(const void* object);
// Destroys a block, or a source, still alive when its arena ends; each is defined beside the class it
// destroys, so that the arena includes neither class.
void dcl_arena_destroy_block(void* block);
void dcl_arena_destroy_source(void* source);

#endif
