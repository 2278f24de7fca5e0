// A block: a run of lines of one list of a compare or merge (a line is a text line, or one directory entry),
// with its type and, as its contents, a source holding exactly its lines.
//
// Blocks of the types COMMON, NOCHANGE, DELETED and DELETEMOVED point to a source the session owns; blocks
// of the other types own theirs and delete it with themselves.
#ifndef MGRS_COMPARE_MERGE_DCL_BLOCK_H
#define MGRS_COMPARE_MERGE_DCL_BLOCK_H

#include <cstddef>

#include "lib/mgrs/compare_merge/dcl_arena.h"

class DCL_Source;

enum DCL_BlockType {
  DCL_COMMON = 0,       // lines equal in all inputs
  DCL_NOCHANGE = 1,     // inside a region, lines of this input equal to the base
  DCL_CHANGED = 2,      // lines that replace base lines (a renamed entry)
  DCL_INSERTED = 3,     // lines the base does not have
  DCL_DELETED = 4,      // base lines this input lacks
  DCL_DIFFOBJID = 5,    // an entry of the base's name that is another object
  DCL_INSERTMOVED = 6,  // inserted lines that are base lines moved here
  DCL_DELETEMOVED = 7,  // base lines this input moved elsewhere
  DCL_PADDING = 8,      // blank lines that align this input's list
  DCL_EOF_MARKER = 9,   // one line telling that the input ends with a line feed (no source)
  DCL_MERGED = 10,      // a merge region with an automatic choice (only in replies)
  DCL_MERGING = 11,     // a merge region
};

// Maps the line-comparison engine's region kinds and the ddiff event types to block types; other values
// are returned as they are.
int region_kind_to_block_type(int kind);
int ddiff_event_to_block_type(int type);

class DCL_Block {
 public:
  DCL_Block() = default;
  DCL_Block(DCL_Source* source, int count, int first_line, int type);
  virtual ~DCL_Block();
  DCL_Block(const DCL_Block&) = delete;
  DCL_Block& operator=(const DCL_Block&) = delete;

  // Made on the heap, or in an arena with `new (arena) DCL_Block(...)` (see dcl_arena.h).
  static void* operator new(std::size_t size) { return dcl_arena_allocate(size, nullptr, DCL_ARENA_BLOCK); }
  static void* operator new(std::size_t size, DCL_Arena& arena) {
    return dcl_arena_allocate(size, &arena, DCL_ARENA_BLOCK);
  }
  static void operator delete(void* block) { dcl_arena_free(block); }
  static void operator delete(void* block, DCL_Arena&) { dcl_arena_free(block); }

  // A copy; a source the block owns is cloned, so that each copy owns its own.
  virtual DCL_Block* clone() const;
  virtual const char* type_name() const;

  // Whether a block of this type owns its source.
  static bool owns_source(int type);

  int last_line() const;
  int has_change() const;
  int same_as(const DCL_Block& other) const;

  DCL_Source* source() const { return source_; }
  // Replaces the source without deleting the old one.
  void set_source(DCL_Source* source) { source_ = source; }
  int first_line() const { return first_line_; }
  void set_first_line(int line) { first_line_ = line; }
  int count() const { return count_; }
  void set_count(int count) { count_ = count; }
  int type() const { return type_; }
  void set_type(int type) { type_ = type; }

 protected:
  DCL_Source* source_ = nullptr;
  int first_line_ = 0;
  int count_ = 0;
  int type_ = DCL_COMMON;
};

static_assert(alignof(DCL_Block) <= 8, "blocks are made 8-byte aligned (see dcl_arena.h)");

#endif
