/*
 * Implements the run of lines that compare and merge lists are made of, and translates the kinds
 * of the line engine and of ddiff into block types. The type drives nearly everything: whether the
 * source is deleted or cloned with the block, whether the block counts as a change, and whether
 * comparing two blocks looks at their contents.
 */
#include "lib/mgrs/compare_merge/dcl_block.h"

#include <algorithm>

#include "lib/mgrs/compare_merge/dcl_source.h"
#include "lib/mgrs/compare_merge/ddiff_set.h"
#include "lib/mgrs/text_file_delta/vexdel_session.h"

int region_kind_to_block_type(int kind) {
  switch (kind) {
    case VEXDEL_UNCHANGED: return DCL_NOCHANGE;
    case VEXDEL_CHANGED: return DCL_CHANGED;
    case VEXDEL_INSERTED: return DCL_INSERTED;
    case VEXDEL_DELETED: return DCL_DELETED;
    case VEXDEL_INSERT_MOVED: return DCL_INSERTMOVED;
    case VEXDEL_DELETE_MOVED: return DCL_DELETEMOVED;
    default: return kind;
  }
}

int ddiff_event_to_block_type(int type) {
  switch (type) {
    case DDIFF_UNCHANGED: return DCL_NOCHANGE;
    case DDIFF_RENAMED: return DCL_CHANGED;
    case DDIFF_INSERTED: return DCL_INSERTED;
    case DDIFF_DELETED: return DCL_DELETED;
    case DDIFF_OTHER_OBJECT: return DCL_DIFFOBJID;
    default: return type;
  }
}

DCL_Block::DCL_Block(DCL_Source* source, int count, int first_line, int type)
    : source_(source), first_line_(first_line), count_(count), type_(type) {}

// Written as a list of exceptions, so padding, end markers and merge types count as owners too; a
// null source is then simply passed over.
bool DCL_Block::owns_source(int type) {
  return type != DCL_COMMON && type != DCL_NOCHANGE && type != DCL_DELETED && type != DCL_DELETEMOVED;
}

// Ownership is judged by the type held now, not the one given at construction, so set_type can
// change who must delete the source.
DCL_Block::~DCL_Block() {
  // A source that lives in an arena is destroyed with the arena.
  if (owns_source(type_) && source_ != nullptr && !dcl_in_arena(source_)) delete source_;
}

// Runs the destructor alone, since the storage goes back with the arena's chunks. The destructor
// is virtual, so derived blocks end fully.
void dcl_arena_destroy_block(void* block) { static_cast<DCL_Block*>(block)->~DCL_Block(); }

DCL_Block* DCL_Block::clone() const {
  // A source that is not owned is shared by both copies. The copy itself is on the heap even when
  // this block is in an arena.
  DCL_Source* source = source_ != nullptr && owns_source(type_) ? source_->clone() : source_;
  return new DCL_Block(source, count_, first_line_, type_);
}

const char* DCL_Block::type_name() const {
  // Indexed by type, so the order must match DCL_BlockType.
  static const char* const names[] = {"COMMON",  "NOCHANGE",   "CHANGED",     "INSERTED",
                                      "DELETED", "DIFFOBJID",  "INSERTMOVED", "DELETEMOVED",
                                      "PADDING", "EOF_MARKER", "MERGED",      "MERGING"};
  return type_ >= 0 && type_ <= DCL_MERGING ? names[type_] : "";
}

int DCL_Block::last_line() const { return std::max(first_line_, first_line_ + count_ - 1); }

int DCL_Block::has_change() const {
  return type_ == DCL_COMMON || type_ == DCL_NOCHANGE || type_ == DCL_PADDING || type_ == DCL_EOF_MARKER ? 0
                                                                                                         : 1;
}

int DCL_Block::same_as(const DCL_Block& other) const {
  if (type_ != other.type_ || first_line_ != other.first_line_ || count_ != other.count_) return 0;
  // For the other types, equal type and position are enough and the sources are not compared.
  if (type_ != DCL_CHANGED && type_ != DCL_INSERTED && type_ != DCL_DIFFOBJID && type_ != DCL_INSERTMOVED) {
    return 1;
  }
  if (source_ == nullptr || other.source_ == nullptr) return source_ == other.source_ ? 1 : 0;
  return source_->equals(*other.source_);
}
