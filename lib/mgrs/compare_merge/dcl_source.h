// A source: one contributor to a compare or merge, the text of one file (`DCL_SourceFile`) or the entries of
// one directory (`DCL_SourceDir`). Sessions load every input into a source, cut sources into the contents
// of blocks, build the merge result as a source and save it.
//
// Operations that can fail take a `DCL_Status` and on failure set its code (1 no storage area, 2 the file
// or listing could not be opened or created, 6 reading failed, 7 writing failed), move the captured
// messages into it and answer 0.
#ifndef MGRS_COMPARE_MERGE_DCL_SOURCE_H
#define MGRS_COMPARE_MERGE_DCL_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/mgrs/compare_merge/dcl_arena.h"

class DCL_Status;

enum DCL_SourceKind { DCL_SOURCE_TEXT = 0, DCL_SOURCE_DIR = 1 };

// Load modes: the whole file, its first `size` bytes, its last `size` bytes.
enum DCL_LoadMode { DCL_LOAD_WHOLE = -1, DCL_LOAD_HEAD = 0, DCL_LOAD_TAIL = 1 };
// Line ends on saving: as they are, every line end "\n" (only when the text holds a carriage return),
// every line end "\r\n".
enum DCL_LineEndMode { DCL_EOL_ASIS = 0, DCL_EOL_LF = 1, DCL_EOL_CRLF = 2 };

class DCL_Source {
 public:
  explicit DCL_Source(int kind) : kind_(kind) {}
  virtual ~DCL_Source();
  DCL_Source(const DCL_Source&) = delete;
  DCL_Source& operator=(const DCL_Source&) = delete;

  // Made on the heap, or in an arena with `new (arena) ...` (see dcl_arena.h).
  static void* operator new(std::size_t size) { return dcl_arena_allocate(size, nullptr, DCL_ARENA_SOURCE); }
  static void* operator new(std::size_t size, DCL_Arena& arena) {
    return dcl_arena_allocate(size, &arena, DCL_ARENA_SOURCE);
  }
  static void operator delete(void* source) { dcl_arena_free(source); }
  static void operator delete(void* source, DCL_Arena&) { dcl_arena_free(source); }

  int kind() const { return kind_; }

  virtual DCL_Source* clone() const = 0;
  virtual void reserve(std::size_t size);
  virtual void append(const DCL_Source& other, int newline_between) = 0;
  virtual void end_append();
  virtual const std::string& text() const = 0;
  virtual void set_text(const std::string& text) = 0;
  virtual void no_op() = 0;
  virtual int load(DCL_Status& status, const std::string& path, int mode, std::uint32_t size) = 0;
  virtual int save(DCL_Status& status, const std::string& path, int line_end_mode) = 0;
  // The number of lines (entries); `*last_length` (when given) the length of text after the last line feed.
  virtual int count_lines(int* last_length) const = 0;
  virtual void make_blank_lines(int count) = 0;
  virtual std::size_t length() const;
  virtual void set_length(std::size_t length);
  virtual void clear() = 0;
  virtual int equals(const DCL_Source& other) const = 0;
  virtual int is_text() const = 0;
  virtual int ends_with_newline() const = 0;
  virtual void restore_names();

 private:
  int kind_;
};

static_assert(alignof(DCL_Source) <= 8, "sources are made 8-byte aligned (see dcl_arena.h)");

#endif
