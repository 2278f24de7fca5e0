// The session record shared by the engine's stages: reading and hashing lines (vexdel_session_read.cpp),
// indexing and linking the middles (vexdel_session_index.cpp), and walking the regions
// (vexdel_session_walk.cpp). Nothing outside the engine includes it.
#ifndef MGRS_TEXT_FILE_DELTA_VEXDEL_SESSION_INTERNAL_H
#define MGRS_TEXT_FILE_DELTA_VEXDEL_SESSION_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/codeset.h"
#include "lib/mgrs/text_file_delta/vexdel_forward_reader.h"
#include "lib/mgrs/text_file_delta/vexdel_limits.h"
#include "lib/mgrs/text_file_delta/vexdel_line_hash.h"
#include "lib/mgrs/text_file_delta/vexdel_line_table.h"

// Link values besides a middle index: the line occurs nowhere in the other file, or occurs there unlinked.
constexpr std::int32_t vexdel_absent = -1;
constexpr std::int32_t vexdel_unlinked = -2;

constexpr std::size_t vexdel_first_buffer = 64;
constexpr std::size_t vexdel_buffer_growth = 63;
constexpr std::size_t vexdel_max_buffer = 8000;
constexpr std::size_t vexdel_max_checkpoints = 131072;
constexpr std::size_t vexdel_conversion_buffer = 265;

struct vexdel_checkpoint {
  std::int64_t index;     // middle index of the line
  std::int64_t position;  // byte position of its start
};

struct vexdel_file {
  int fd = -1;
  VexdelForwardReader reader;
  int operation_kind = 0;
  std::string operation_name;
  bool has_operation_name = false;
  std::unique_ptr<char, void (*)(void*)> buffer{nullptr, std::free};
  std::size_t buffer_size = 0;
  std::int64_t size = 0;
  std::string name;
  std::int64_t last_index = -1;
  std::vector<std::uint32_t> line_index;  // line-table entry of each middle line
  std::vector<vexdel_checkpoint> checkpoints;
  std::int64_t cache_next_index = -1;  // read-ahead cache: the line after the last one fetched
  std::int64_t cache_position = 0;

  std::int64_t middle_count() const { return last_index + 1; }
};

struct vexdel_links {
  std::vector<std::int32_t> base_to;  // per base middle line
  std::vector<std::int32_t> to_base;  // per middle line of the contributor
};

// A region as a walk found it, with its line numbers counted after the common head; the moved lines only for
// the moved kinds.
struct vexdel_recorded_region {
  std::int32_t base_first, base_last, other_first, other_last, moved_first, moved_last;
  std::uint8_t kind, file;
};

struct vexdel_session {
  int file_count = 0;
  bool log_open = false;
  bool compare_started = false;  // compare runs once per session
  bool compared = false;         // the links exist: the walk may run
  int ignore_white_space = 0;
  int operation_kind = 0;
  std::string operation_name;
  bool has_operation_name = false;
  vexdel_hash_key key{};
  std::unique_ptr<VexdelLineTable> table;
  std::int64_t head_lines = 0;
  std::int64_t tail_lines = 0;
  std::int64_t head_bytes[vexdel_max_files] = {};
  std::int64_t tail_bytes[vexdel_max_files] = {};
  vexdel_links links[vexdel_max_files];
  // Walk state: per file the middle position, the run length and the done flag (file 0 is the base).
  std::int64_t walk_position[vexdel_max_files] = {};
  std::int64_t walk_run[vexdel_max_files] = {};
  int walk_done[vexdel_max_files] = {};
  int prefer_insert_moved = 0;
  // The regions of a whole walk, kept so that a later walk gives them again without working them out anew: a
  // session's caller walks twice, once to count the regions. A walk's regions depend only on the preference
  // above as the rewind before it finds it; the record is of a walk that began with none, as every whole walk
  // leaves it, and is given again to every walk that begins so.
  std::vector<vexdel_recorded_region> recorded;
  bool recording = false;
  bool recorded_whole = false;
  bool replaying = false;
  std::size_t replay_at = 0;
  std::vector<vexdel_file> files;
  // Code-set conversion.
  int converting = 0;
  codeset_converter* converter = nullptr;
  int file_codeset = 0;  // 0 until known
  int locale_codeset = 0;
  std::unique_ptr<char, void (*)(void*)> conversion_buffer{nullptr, std::free};
  std::size_t conversion_size = 0;
};

// One line read: its text (with its line end) in the file's buffer.
struct vexdel_line {
  const char* text;
  std::size_t length;
  bool terminated;  // a zero byte follows the text (lines read forwards)
};

enum vexdel_read_result { VEXDEL_READ_LINE, VEXDEL_READ_END, VEXDEL_READ_FAILED };

// Stage 1, reading and hashing (vexdel_session_read.cpp).
vexdel_read_result vexdel_read_line(vexdel_session* s, int file, vexdel_line* line);
bool vexdel_seek(vexdel_session* s, int file, std::int64_t position);
bool vexdel_lines_equal(const vexdel_session* s, const vexdel_line& a, const vexdel_line& b);
void vexdel_detect_codeset(vexdel_session* s, const vexdel_line& line);
// The head pass: 0 done, 1 failed; `*identical` set when every file ended together.
int vexdel_common_head(vexdel_session* s, int* identical);
int vexdel_common_tail(vexdel_session* s);

// Stage 2, indexing and linking (vexdel_session_index.cpp).
int vexdel_index_middle(vexdel_session* s, int file);
int vexdel_link(vexdel_session* s, int contributor);

#endif
