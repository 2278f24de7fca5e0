// What copy areas add for element operations: the update handlers that hear of each change an operation makes
// to a copy area, and the scope calls that repair load rules after a namespace change.
#ifndef VCSTORE_WS_VOB_OP_H
#define VCSTORE_WS_VOB_OP_H

#include "platform/vcstore/view/ws.h"

#ifdef __cplusplus
extern "C" {
#endif

// The four update handlers; paths are relative to the copy-area root `root`. A NULL handler hears nothing.
typedef struct ws_vob_op_handlers_s {
  void (*loaded)(void* user, const char* root, const char* path, int kind);  // written (kinds 2, 5, 7)
  void (*removed)(void* user, const char* root, const char* path);
  void (*renamed)(void* user, const char* root, const char* from, const char* to);
  void (*changed)(void* user, const char* root, const char* path);  // a file's contents rewritten
} ws_vob_op_handlers_t;

// Installs the handlers (NULL: none) with their user value; the previous ones are copied out when asked.
int ws_vob_op_set_update_handlers(const ws_vob_op_handlers_t* handlers, void* user,
                                  ws_vob_op_handlers_t* previous, void** previous_user);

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

}  // namespace vcstore
#endif

#endif
