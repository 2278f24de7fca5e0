// What copy areas add for element operations: the update handlers that hear of each change an operation makes
// to a copy area, and the scope calls that repair load rules after a namespace change.
#ifndef VCSTORE_WS_VOB_OP_H
#define VCSTORE_WS_VOB_OP_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/view/ws.h"

#ifdef __cplusplus
extern "C" {
#endif

// Operations the update callbacks below are called with.
enum {
  WS_OBJ_CHECKOUT = 0,
  WS_OBJ_UNCHECKOUT = 1,
  WS_OBJ_CHECKIN = 2,
  WS_OBJ_LOAD = 3,
  WS_OBJ_UNLOAD = 4,
  WS_OBJ_NOTHING = 5,
  WS_NAME_MADE = 6,
  WS_NAME_TOUCHED = 7,
  WS_NAME_RENAMED = 8,
  WS_NAME_REMOVED = 9,
};

// The update handlers; paths are relative to the copy-area root `root`. A NULL handler hears nothing.
typedef struct ws_vob_op_handlers_s {
  void (*loaded)(void* user, const char* root, const char* path, int kind);  // written (kinds 2, 5, 7)
  void (*removed)(void* user, const char* root, const char* path);
  void (*renamed)(void* user, const char* root, const char* from, const char* to);
  void (*changed)(void* user, const char* root, const char* path);  // a file's contents rewritten
  // The update callbacks: an operation hands each update of a copy area's records to the callback, which
  // makes it through the ws_ call named (and may do more around it, such as reporting it to a client); where
  // a callback is NULL the operation calls that ws_ function itself. `user` is the value installed with the
  // set; the other arguments are the ws_ call's own. Each answers that call's result.
  int (*name_update)(void* user, int op, ws_handle_t area, const char* from, const char* to, int kind,
                     int quiet, void* reserved);  // ws_update_name; ops WS_NAME_...
  int (*obj_update)(void* user, int op, ws_handle_t area, const char* path, const tbs_oid_t* oid,
                    int flags);  // ws_update_obj; ops WS_OBJ_...
  int (*scope_rename)(void* user, ws_handle_t area, const char* from, const char* to, int flags,
                      void* reserved);  // ws_rename_scope
  int (*load_scope_ver)(void* user, int op, ws_handle_t area, const char* scope, const tbs_oid_t* oid,
                        int flags);  // ws_load_scope_ver; ops WS_OBJ_CHECKIN and WS_OBJ_UNLOAD
} ws_vob_op_handlers_t;

// Installs the handlers (NULL: none) with their user value; the previous ones are copied out when asked.
int ws_vob_op_set_update_handlers(const ws_vob_op_handlers_t* handlers, void* user,
                                  ws_vob_op_handlers_t* previous, void** previous_user);

// A name of the copy area changed (the operation has changed the copy area's own names already): the
// clients' record follows, and the load observer of `area` hears of it (ws_load.h). `from` and `to`: a name
// renamed; `to` alone: made; `from` alone: removed; the same name twice: touched (nothing to report).
// `kind` is the name's object kind; `quiet` keeps a rename from the client's view.
int ws_update_name(ws_handle_t area, const char* from, const char* to, int kind, int quiet, void* reserved);
// Records that the copy area's name `path` holds the version `oid` now (NULL: the name is no longer loaded).
int ws_update_obj(ws_handle_t area, const char* path, const tbs_oid_t* oid, int flags);
// The load scopes at or below `from` are renamed to lie at or below `to`; the load observer hears of it as
// a quiet rename.
int ws_rename_scope(ws_handle_t area, const char* from, const char* to, int flags, void* reserved);
// Loads the version `oid` of the element at `scope` into the copy area (its file or folder and its record).
int ws_load_scope_ver(ws_handle_t area, const char* scope, const tbs_oid_t* oid, int flags);

// The load scopes of the copy area at or below one of `scopes` that no longer name an element the view
// shows (their names were removed or moved away); release with ws_free_expand_scopes.
int ws_get_invisible_child_scopes(ws_handle_t handle, const char* const* scopes, int count, char*** invisible,
                                  unsigned* invisible_count);
// Each scope that lies at or below one of the load rules stays as it is; a scope above load rules is
// replaced by those rules (`was_expanded` then 1). Release with ws_free_expand_scopes.
int ws_expand_scopes(const char* const* rules, int rule_count, const char* const* scopes, int scope_count,
                     char*** expanded, unsigned* expanded_count, int* was_expanded);
void ws_free_expand_scopes(char** list, unsigned count);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

namespace vcstore {

// Tells the installed handlers of a change.
void notify_loaded(const std::string& root, const std::string& path, int kind);
void notify_removed(const std::string& root, const std::string& path);
void notify_renamed(const std::string& root, const std::string& from, const std::string& to);
void notify_changed(const std::string& root, const std::string& path);

// Hands an update to the installed callback, or makes it through the ws_ call itself: 0 or the code.
int update_name(int op, ws_handle_t area, const std::string& from, const std::string& to, int kind);
// The load scopes at or below `from` follow a rename to `to` (nothing when none lies there).
int update_scopes(ws_handle_t area, const std::string& from, const std::string& to);

}  // namespace vcstore
#endif

#endif
