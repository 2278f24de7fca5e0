// The versions a view shows: "frozen" handles show what the view's copy area has loaded, "unfrozen" ones
// what its config spec selects now. Directory reads, look-ups and the config-spec rule texts, over real
// copy areas and the repositories' models.
#ifndef VCSTORE_VIEW_SELECT_H
#define VCSTORE_VIEW_SELECT_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/view_fhandle.h"
#include "platform/vcstore/view/ws.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Flag bits of a directory entry and of ws_lookup_ext: the copy area has not loaded the name (so there is no
// loaded version to look up, and a missing selected version is no fault), it is checked out in the view, the
// copy area has it loaded.
enum { VIEW_NAME_NOT_LOADED = 0x4, VIEW_NAME_CHECKED_OUT = 0x20, VIEW_NAME_FROZEN = 0x200 };
// Kinds of a directory entry.
enum { VIEW_KIND_DIRECTORY = 2, VIEW_KIND_FILE = 5, VIEW_KIND_SYMLINK = 7 };

// The attribute record of a name.
typedef struct view_attr_s {
  int32_t kind;  // 2 a directory, 1 a file, 3 a symbolic link
  uint8_t reserved1[84];
  int64_t size;  // offset 88
  uint8_t reserved2[20];
  int32_t mtime;  // offset 116
  int32_t mtime_usec;
  int32_t time2;
  int32_t time2_usec;
  uint8_t reserved3[4];
  int32_t object_type;  // offset 136: 3 a directory, 1 a file, 7 a symbolic link
  tbs_oid_t element;    // offset 140
  tbs_oid_t version;    // offset 156; null when no version is selected or loaded
} view_attr_t;

// One entry of a directory-read buffer; entries follow one another, each `length` bytes long (the name's
// length + 62, rounded down to a multiple of 4).
typedef struct view_dirent_s {
  uint32_t reserved;
  uint32_t length;
  uint32_t flags;  // offset 8: VIEW_NAME_CHECKED_OUT, VIEW_NAME_FROZEN
  int32_t rule;    // offset 12: the select rule's index, -1 for none
  tbs_oid_t element;
  int32_t kind;  // offset 32
  tbs_oid_t version;
  uint32_t reserved2;
  uint16_t name_length;  // offset 56
  char name[2];          // offset 58, ended by a zero byte
} view_dirent_t;

// A frozen handle of the view of that tag (`flags` kept for the callers).
int view_get_handle_by_tag(const char* tag, int flags, view_handle_t* handle);
int ws_get_unfrozen_viewh(view_handle_t frozen, view_handle_t* unfrozen);
void ws_free_unfrozen_viewh(view_handle_t unfrozen);
// A handle of a path inside a copy area: 1002 outside every copy area.
int view_get_fhandle(const char* path, int flags, view_fhandle_t* handle);
void view_free_fhandle(view_fhandle_t handle);
// Reads the entries of a directory from position `cookie` (0 first) into `buffer`: as many as fit,
// `next_cookie` the position to go on from, `eof` 1 once the last was given. 1072 when not even one fits.
int view_readdir_ext(view_handle_t view, view_fhandle_t dir, long cookie, const char* reserved, int flags,
                     size_t size, long* next_cookie, size_t* bytes, int* eof, void* buffer);
// The name `name` of the directory as the view's name cache has it: `found` gets the value handle of what
// the view shows there (the version, or the symbolic link itself), `text` (of `text_size` bytes, may be
// NULL) the name, `attr` (may be NULL) its attribute record. 1002 when the directory has no such name or
// the view shows no version of it; 1072 for an empty name, "." or "..", or one holding a separator.
int view_clnt_cache_name_lookup_ext(view_handle_t view, view_fhandle_t dir, const char* name,
                                    view_fhandle_t found, size_t text_size, char* text, view_attr_t* attr);
// The path of a handle's object within its repository: each name of the element's path below the repository
// root after a "/" ("/src/hello.c"; "" for the root), into `path`; `ext_path` (may be NULL) gets the same
// followed by "^^" and the version id of a version or the branch path of a branch. `flags` are kept for the
// callers. 0; 1002 for an unknown view or object; 1084 when a text does not fit.
int view_gpath(view_handle_t view, view_fhandle_t handle, int flags, size_t size, char* path, size_t ext_size,
               char* ext_path);
// The attribute record of the name in the directory as the view shows it; 1002 when there is no such name.
int view_lookup(view_handle_t view, view_fhandle_t dir, const char* name, int flags, const char* reserved,
                view_fhandle_t* found, view_attr_t* attr);
// The same for a path relative to the copy area's root (with `follow`, a link's target), frozen (`unfrozen`
// 0) or unfrozen; `flag_word`
// gets VIEW_NAME_FROZEN when the copy area has the name loaded, `rule` the select rule's index.
int ws_lookup_ext(ws_handle_t area, const char* rel, int follow, int flags, int unfrozen, view_attr_t* attr,
                  unsigned* flag_word, int* rule);
// The select rule of that index of the view's config spec as text; 1002 for no such rule.
int view_spec_rule_format(view_handle_t view, int rule, int flags1, int flags2, size_t size, void* reserved,
                          char* buffer);
// The attribute record of a path in a copy area as its view has it loaded.
int view_get_xstat(const char* path, int follow, view_attr_t* attr, void* r1, void* r2, void* r3, void* r4);

#ifdef __cplusplus
}
#endif

#endif
