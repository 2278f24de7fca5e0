// Cleartext: the file holding a version's contents, for reading. The path handed out is the content
// store's own read-only file; a folder version has none (1071), a missing content file is 5.
#ifndef VCSTORE_VIEW_CLTXT_H
#define VCSTORE_VIEW_CLTXT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct view_cltxt_s* view_cltxt_handle_t;

// `path` names a version the way cmd_resolve_general reads it (a path in a copy area names the version
// loaded there; "^^<version id>" any version). 0, 1002 when it names none, 1071 for a folder, 5 when the
// content file is missing, 1072 for an object that is no version.
int view_cltxt_get_handle(const char* path, view_cltxt_handle_t* handle);
// The cleartext file's path (lives as long as the handle); `value` is not used.
int view_cltxt_get_pname(view_cltxt_handle_t handle, void* value, const char** pname);
void view_cltxt_free_handle(view_cltxt_handle_t* handle);

#ifdef __cplusplus
}
#endif

#endif
