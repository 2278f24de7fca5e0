// The line-comparison engine: compares two to 32 text files line by line. File 0 is the base; every other
// file (a contributor) is compared with the base alone.
//
// The life of a session: `vexdel_session_open`, `vexdel_session_set_operation`, optionally
// `vexdel_session_ignore_white_space`, `vexdel_session_compare` (once), optionally
// `vexdel_session_codeset_state`, then `vexdel_session_rewind` and `vexdel_session_next_region` until done,
// fetching the text of the lines a region names with `vexdel_session_get_line`; the walk may be rewound and
// repeated; `vexdel_session_close` last.
//
// The lines common to the start of all files (the head) and to their end (the tail) are left out of the
// walk; the lines in between (the middle) are indexed by their hash, each base line is linked with the line
// of a contributor that holds the same text, and the walk yields regions of unchanged, changed, inserted,
// deleted and moved lines. Files stay open for the life of the session and their middle is never held in
// memory: lines are read again, from checkpoints, when fetched.
//
// Every operation answers 0 for success and 1 for failure unless said otherwise; failures are reported
// through the catalogue "vexdel", and a session that failed must still be closed.
#ifndef MGRS_TEXT_FILE_DELTA_VEXDEL_SESSION_H
#define MGRS_TEXT_FILE_DELTA_VEXDEL_SESSION_H

#include <cstdint>
#include <string>

#include "lib/mgrs/text_file_delta/vexdel_limits.h"

struct vexdel_session;

enum vexdel_region_kind {
  VEXDEL_UNCHANGED = 0,
  VEXDEL_CHANGED = 1,
  VEXDEL_INSERTED = 2,
  VEXDEL_DELETED = 3,
  VEXDEL_INSERT_MOVED = 4,  // the contributor's lines come from elsewhere in the base (the moved range)
  VEXDEL_DELETE_MOVED = 5,  // the base's lines went elsewhere in the contributor (the moved range)
};

// One step of the walk. Line numbers count from 1 at the first line of a file, head included. An empty range
// (the base side of kinds 2 and 4, the contributor side of kinds 3 and 5) has first = last = the number of
// the line before it.
struct vexdel_region {
  int kind;
  std::int64_t base_first, base_last;
  std::int64_t other_first, other_last;
  std::int64_t moved_first, moved_last;  // 0 unless the kind is 4 or 5
  int file;                              // the contributor, 1 to N-1
};

// Opens the files (at most 32) and sets up code-set conversion (the environment variable WQ_LANG_CODESET).
// On failure `*session` is none.
int vexdel_session_open(int file_count, const char* const* file_names, vexdel_session** session);

// The operation (`kind` non-zero) or program (`kind` 0) on whose behalf the files are read; it chooses the
// follow-up text when a file turns out to hold a zero byte. The name is copied; "create_version" switches
// code-set conversion off.
void vexdel_session_set_operation(vexdel_session* session, int kind, const char* name);

// The name the session's messages give input `index` from now on (the file's path until then): a caller
// reading a copy of a version names the version. The name is copied; an index out of range is ignored.
void vexdel_session_set_file_label(vexdel_session* session, int index, const char* label);

// Lines that differ only in white space count as the same line. Call before comparing.
int vexdel_session_ignore_white_space(vexdel_session* session);

// Compares the files; `*identical` is 1 when all files are equal line by line. Fewer than 2 files fail.
int vexdel_session_compare(vexdel_session* session, int* identical);

// Answers whether code-set conversion is on (0 or 1), with the file's and the locale's code sets.
int vexdel_session_codeset_state(vexdel_session* session, int* file_codeset, int* locale_codeset);

// Starts the walk again; gives the head and tail line counts. Always 0.
int vexdel_session_rewind(vexdel_session* session, std::int64_t* head_lines, std::int64_t* tail_lines);

// The next region; `*done` is 1 when the walk has ended (the region is then not filled).
int vexdel_session_next_region(vexdel_session* session, int* done, vexdel_region* region);

// The text of a middle line with its line feed (converted to the locale's code set when conversion is on),
// or none for a file index out of range, a head or tail line, or a read failure. The text stays valid until
// the next fetch from that file.
const char* vexdel_session_get_line(vexdel_session* session, int file, std::int64_t line_number);
// Lines `first` to `last` of a file, each as vexdel_session_get_line gives it, appended to `*text`; 1 (and
// `*text` holding the lines before) when one cannot be fetched, else 0.
int vexdel_session_get_lines(vexdel_session* session, int file, std::int64_t first, std::int64_t last,
                             std::string* text);

// The byte lengths of the file's head and tail; 1 when the session is none, the index out of range or a
// value does not fit in 32 bits.
int vexdel_session_edge_bytes(vexdel_session* session, int file, std::uint32_t* head_bytes,
                              std::uint32_t* tail_bytes);

// Closes the files and frees the session. Always 0.
int vexdel_session_close(vexdel_session* session);

#endif
